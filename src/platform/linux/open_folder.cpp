#include "platform/open_folder.h"

#include "platform/process.h"

namespace vn::platform {

Result<void> openFolder(const std::string& path) {
  // "--" is not understood by xdg-open; a path that begins with "-" is made relative-safe.
  std::string arg = !path.empty() && path.front() == '-' ? "./" + path : path;
  auto started = Process::start({.executable = "xdg-open", .args = {arg}});
  if (!started) return fail(started.error());
  return {};
}

}  // namespace vn::platform
