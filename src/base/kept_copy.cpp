#include "base/kept_copy.h"

#include <filesystem>

#include "base/time.h"

namespace vn {

Result<std::string> keepUnreadableCopy(const std::string& path, std::chrono::system_clock::time_point now) {
  const std::string copy = path + ".unreadable-" + formatLocal(now, "%Y%m%d-%H%M%S");
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return failf("另存 {} 失败: {}", copy, ec.message());
  return copy;
}

}  // namespace vn
