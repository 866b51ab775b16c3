// The Manager's clean-up of browsers an earlier run left behind.
#include <unordered_set>

#include "base/log.h"
#include "base/strings.h"
#include "chrome/manager.h"
#include "platform/process_query.h"

namespace vn::chrome {

namespace {

// Windows lists only the browser programs; elsewhere browsers run under several names
// (chrome, chromium, msedge, wrapper scripts), so every process is looked at and the
// profile root alone decides.
std::span<const std::string_view> browserProgramNames() {
#ifdef _WIN32
  static constexpr std::string_view names[] = {"chrome.exe", "msedge.exe"};
  return names;
#else
  return {};
#endif
}

}  // namespace

Result<std::vector<Orphan>> Manager::ScanOrphans() {
  auto processes = platform::listProcesses(browserProgramNames());
  if (!processes) return fail(processes.error());

  std::unordered_set<int> ours;
  std::vector<ProfileLocation> launching;
  {
    std::shared_lock lk(mu_);
    for (const auto& [id, inst] : instances_) ours.insert(inst->PID);
    for (const auto& [id, r] : launching_) launching.push_back({r.kind, toLowerAscii(r.profileDir)});
  }
  auto isLaunching = [&](const ProfileLocation& at) {
    for (const auto& l : launching) {
      if (l.kind == at.kind && l.profileDir == at.profileDir) return true;
    }
    return false;
  };

  std::vector<Orphan> found;
  for (const auto& p : *processes) {
    if (p.pid <= 0 || ours.contains(p.pid)) continue;
    if (isBrowserHelper(p.args)) continue;
    auto at = profileDirUnder(dataDir_, userDataDir(p.args));
    // A browser being launched right now is ours even though it is not stored yet.
    if (!at || isLaunching(*at)) continue;
    found.push_back(Orphan{p.pid, at->kind, at->profileDir});
  }

  std::lock_guard lk(orphanMu_);
  knownOrphans_.clear();
  for (const auto& o : found) knownOrphans_[o.PID] = o;
  return found;
}

Result<int> Manager::KillOrphans() {
  auto orphans = ScanOrphans();
  if (!orphans) return fail(orphans.error());
  for (const auto& o : *orphans) {
    platform::killProcessTree(o.PID);
    logf("[Chrome] 已清理遗留实例 PID {}（{} / {}）", o.PID, o.Kind, o.ProfileDir);
    forgetOrphan(o.PID);
  }
  return static_cast<int>(orphans->size());
}

void Manager::killKnownOrphansFor(std::string_view profileDir) {
  std::vector<Orphan> mine;
  {
    std::lock_guard lk(orphanMu_);
    std::string wanted = toLowerAscii(profileDir);
    for (auto it = knownOrphans_.begin(); it != knownOrphans_.end();) {
      if (toLowerAscii(it->second.ProfileDir) == wanted) {
        mine.push_back(it->second);
        it = knownOrphans_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& o : mine) {
    platform::killProcessTree(o.PID);
    logf("[Chrome] 启动前关闭同 profile 的遗留实例 PID {}（{}）", o.PID, o.ProfileDir);
  }
}

void Manager::forgetOrphan(int pid) {
  std::lock_guard lk(orphanMu_);
  knownOrphans_.erase(pid);
}

}  // namespace vn::chrome
