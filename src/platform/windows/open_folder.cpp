/*
 * Shows a path in Explorer; success means only that explorer started, not that the folder opened.
 */
#include "platform/open_folder.h"

#include "platform/process.h"

namespace vn::platform {

Result<void> openFolder(const std::string& path) {
  auto started = Process::start({.executable = "explorer", .args = {path}});
  if (!started) return fail(started.error());
  return {};
}

}  // namespace vn::platform
