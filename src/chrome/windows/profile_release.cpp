#include "chrome/profile_release.h"

namespace vn::chrome {

// Windows keeps a folder that a browser still uses from being renamed or deleted, and the
// callers retry those operations; there is nothing to wait for here.
Result<std::unordered_set<std::string>> profilesInUseByProcesses() { return std::unordered_set<std::string>{}; }

bool waitProfileReleased(std::string_view, const std::shared_ptr<platform::Process>&, std::chrono::milliseconds) {
  return true;
}

}  // namespace vn::chrome
