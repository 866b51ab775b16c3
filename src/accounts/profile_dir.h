#pragma once
// Names of browser profile folders for new accounts: the game uid when it has the usual
// shape, otherwise the first free "acc-N".
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vn::accounts {

// One to twenty decimal digits and not "0".
bool isUIDDirName(std::string_view uid);

class ProfileDirAllocator {
 public:
  // storedDirs: the profileDir of every stored account; dirExists: whether a profile folder
  // of that name exists under any browser's profile root.
  ProfileDirAllocator(std::function<std::vector<std::string>()> storedDirs,
                      std::function<bool(const std::string&)> dirExists);

  // The first "acc-N" (N from 1) that no stored account uses, no profile root holds and this
  // allocator has not handed out before. Capture, import and sync may each create an account
  // at the same moment, before any of them has stored it; names handed out are therefore
  // remembered for the life of the allocator, so two calls never return the same name.
  std::string allocate();

  // The uid itself when it is a uid directory name; otherwise allocate(), with a warning.
  std::string forUID(std::string_view uid);

 private:
  std::function<std::vector<std::string>()> storedDirs_;
  std::function<bool(const std::string&)> dirExists_;
  std::mutex mu_;
  std::unordered_set<std::string> handedOut_;
};

}  // namespace vn::accounts
