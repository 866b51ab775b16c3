// Stopping accounts: one (the user's, or any stop path's with the record it expects), or all.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdp/client.h"
#include "chrome/manager.h"
#include "sessions/sessions.h"

namespace vn::sessions {

namespace {

// Under the component's lock: the record leaves the map, its tasks learn it, its connection ends.
void retire(Runtime& rt) {
  rt.stopped.request_stop();
  if (rt.client) (void)rt.client->Close();
}

bool isRunning(const Runtime& rt) {
  return rt.state == InstanceState::Starting || rt.state == InstanceState::Online;
}

// Two wordings exist: ProgramExit gets its own, and every other kind reads as a manual stop.
std::string stopReason(CloseKind kind) { return kind == CloseKind::ProgramExit ? "程序退出" : "手动停止"; }

}  // namespace

Result<void> Sessions::stop(const std::string& id) {
  cancelRelogin(id);
  listeners_.each("停止请求", [&](SessionListener& l) { l.stopRequested(id); });
  return removeAndStop(id, nullptr, CloseKind::UserStop);
}

Result<void> Sessions::stopRecord(const std::string& id, const std::shared_ptr<Runtime>& expected) {
  return removeAndStop(id, expected, std::nullopt);
}

// Works in two phases: the record is retired and erased under mu_, then announcements, the browser
// stop and the log run with the lock released.
Result<void> Sessions::removeAndStop(const std::string& id, const std::shared_ptr<Runtime>& expected,
                                     std::optional<CloseKind> announce) {
  bool removed = false;
  bool wasRunning = false;
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it != runtimes_.end()) {
      // A null expected matches whatever record is there. Otherwise the pointers must be the same,
      // so a path holding an older record leaves a newer one under that id alone, its browser
      // included, and still returns success.
      if (expected && it->second != expected) return {};
      // Read before the erase, which may destroy the record.
      wasRunning = isRunning(*it->second);
      retire(*it->second);
      runtimes_.erase(it);
      removed = true;
    }
  }
  if (announce && wasRunning) announceClosed(id, *announce, stopReason(*announce));
  // Runs even when no record was found; its result is what the caller gets.
  auto stopped = browsers_.Stop(id);
  if (removed) logs_.log(id, "停止", "已停止");
  announceBrowserEnded(id);
  return stopped;
}

void Sessions::StopAll(CloseKind why) {
  listeners_.each("停止全部", [why](SessionListener& l) { l.stoppingAll(why); });
  cancelAllRelogins();
  std::vector<std::string> ids;
  std::vector<std::string> running;
  {
    std::unique_lock lk(mu_);
    for (auto& [id, rt] : runtimes_) {
      if (isRunning(*rt)) running.push_back(id);
      retire(*rt);
      ids.push_back(id);
    }
    runtimes_.clear();
  }
  for (const auto& id : running) announceClosed(id, why, stopReason(why));
  std::vector<std::pair<int, std::string>> ordered;
  ordered.reserve(ids.size());
  for (auto& id : ids) ordered.emplace_back(accounts_.orderOf(id), std::move(id));
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, id] : ordered) (void)browsers_.Stop(id);
  browsers_.StopAll();
  for (const auto& [order, id] : ordered) logs_.log(id, "停止", "已停止");
  listeners_.each("全部停止", [](SessionListener& l) { l.allStopped(); });
}

}  // namespace vn::sessions
