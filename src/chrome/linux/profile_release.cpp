#include "chrome/profile_release.h"

#include <thread>

#include "platform/process.h"
#include "platform/process_query.h"

namespace vn::chrome {

namespace {

constexpr std::string_view kUserDataDirFlag = "--user-data-dir=";
constexpr auto kPollEvery = std::chrono::milliseconds(100);

std::string withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// A process may rewrite its argument area into one element with the switches separated by
// spaces; a value then ends where the next switch begins.
void collectUserDataDirs(std::string_view arg, std::unordered_set<std::string>& out) {
  for (size_t at = arg.find(kUserDataDirFlag); at != std::string_view::npos; at = arg.find(kUserDataDirFlag, at + 1)) {
    if (at > 0 && arg[at - 1] != ' ') continue;
    std::string_view value = arg.substr(at + kUserDataDirFlag.size());
    if (at > 0) value = value.substr(0, value.find(" --"));
    out.insert(withoutTrailingSlashes(value));
  }
}

}  // namespace

Result<std::unordered_set<std::string>> profilesInUseByProcesses() {
  auto processes = platform::listProcesses({});
  if (!processes) return fail(processes.error());
  std::unordered_set<std::string> dirs;
  for (const auto& p : *processes) {
    for (const auto& arg : p.args) collectUserDataDirs(arg, dirs);
  }
  return dirs;
}

bool waitProfileReleased(std::string_view profilePath, const std::shared_ptr<platform::Process>& browser,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (browser && !browser->waitFor(timeout)) return false;
  const std::string path = withoutTrailingSlashes(profilePath);
  for (;;) {
    // A listing that fails proves nothing: the profile counts as still in use.
    if (auto inUse = profilesInUseByProcesses(); inUse && !inUse->contains(path)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace vn::chrome
