#include "accounts/profile_dir.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/strings.h"

namespace vn::accounts {

bool isUIDDirName(std::string_view uid) {
  if (uid.empty() || uid.size() > 20 || uid == "0") return false;
  for (char c : uid) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

ProfileDirAllocator::ProfileDirAllocator(std::function<std::vector<std::string>()> storedDirs,
                                         std::function<bool(const std::string&)> dirExists)
    : storedDirs_(std::move(storedDirs)), dirExists_(std::move(dirExists)) {}

std::string ProfileDirAllocator::allocate() {
  std::unordered_set<std::string> stored;
  for (auto& dir : storedDirs_()) {
    if (!dir.empty()) stored.insert(std::move(dir));
  }
  for (long long i = 1;; ++i) {
    std::string candidate = fmt::format("acc-{}", i);
    if (stored.contains(candidate)) continue;
    {
      std::lock_guard lk(mu_);
      // Reserved before the folder check so a concurrent caller moves on to the next number;
      // a name whose folder turns out to exist stays reserved, it is taken either way.
      if (!handedOut_.insert(candidate).second) continue;
    }
    if (!dirExists_(candidate)) return candidate;
  }
}

std::string ProfileDirAllocator::forUID(std::string_view uid) {
  if (isUIDDirName(uid)) return std::string(uid);
  std::string dir = allocate();
  logf("[账号] uid {} 形状异常，profile 目录回退 {}", quote(uid), dir);
  return dir;
}

}  // namespace vn::accounts
