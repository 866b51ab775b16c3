/*
 * Runs a profile refresh as a chain of short tasks: attempt reads the page, then either hands the
 * result to write or sets a timer that starts the next attempt. The Run object carries the id,
 * page, stop token and reading count along the chain. running_, guarded by mu_, maps an account to
 * the stop source of the refresh that cameOnline started, through which a newer start or an ended
 * browser stops it.
 */
#include "refresh/refresh.h"

#include "base/strings.h"
#include "base/task.h"
#include "base/time.h"

namespace vn::refresh {

namespace {

std::string createdAtText(int64_t unixMs) {
  return unixMs > 0 ? localDateTime(fromUnixMs(unixMs)) : "（旧凭证缺失/无法解析）";
}

}  // namespace

Refresh::Refresh(Needs needs) : needs_(std::move(needs)) {}

// One refresh in progress.
struct Refresh::Run {
  std::string id;
  std::shared_ptr<ProfilePage> page;
  std::stop_token stopped;
  std::function<void()> done;
  int readings = 0;

  void finish() {
    if (done) done();
  }
};

void Refresh::cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>& client) {
  std::stop_source stop;
  {
    std::lock_guard lk(mu_);
    if (auto it = running_.find(id); it != running_.end()) it->second.request_stop();
    running_[id] = stop;
  }
  // Started outside the lock, because the done callback takes mu_ itself.
  refreshProfile(id, devtoolsPage(client), stop.get_token(), [weak = weak_from_this(), id, stop] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lk(self->mu_);
    // Stop sources compare equal only when they share one stop state. If the account came online
    // again meanwhile, the entry is the newer run's and must stay.
    if (auto it = self->running_.find(id); it != self->running_.end() && it->second == stop) self->running_.erase(it);
  });
}

void Refresh::browserEnded(const std::string& id) {
  std::lock_guard lk(mu_);
  if (auto it = running_.find(id); it != running_.end()) {
    it->second.request_stop();
    running_.erase(it);
  }
}

void Refresh::allStopped() {
  std::lock_guard lk(mu_);
  for (auto& [id, stop] : running_) stop.request_stop();
  running_.clear();
}

void Refresh::refreshProfile(const std::string& id, std::shared_ptr<ProfilePage> page, std::stop_token stopped,
                             std::function<void()> done) {
  auto run = std::make_shared<Run>(Run{id, std::move(page), std::move(stopped), std::move(done)});
  runTask("资料刷新", [self = shared_from_this(), run] { self->attempt(run); });
}

void Refresh::attempt(const std::shared_ptr<Run>& run) {
  if (run->page->gone() || run->stopped.stop_requested()) return run->finish();
  if (auto collected = run->page->collect(); collected && collected->OK) {
    write(run->id, *collected);
    return run->finish();
  }
  // Counts readings without a usable result, the first included: the 20th gives up, after 19
  // pauses of 3 seconds, 57 seconds plus the readings' own time.
  if (++run->readings >= kCollectAttempts) {
    needs_.logs->log(run->id, "资料", "一分钟内没采到资料（玩家数据没到？），跳过");
    return run->finish();
  }
  // Held weakly while waiting: a component that is gone meanwhile ends the refresh.
  (void)needs_.clock->after(kCollectRetryEvery, [weak = weak_from_this(), run] {
    auto self = weak.lock();
    if (!self) return run->finish();
    // A new task, so that a slow reading does not hold up the clock's callback.
    runTask("资料刷新", [self, run] { self->attempt(run); });
  });
}

void Refresh::write(const std::string& id, const inject::CollectResult& seen) {
  auto stored = needs_.accounts->find(id);
  if (!stored) return;
  // Another character's data must not overwrite this account; an empty uid on either side cannot
  // be compared and lets the write go on.
  if (!stored->UID.empty() && !seen.UID.empty() && stored->UID != seen.UID) {
    needs_.logs->log(id, "资料", "页面 uid={} 与账号 uid={} 不符，跳过", seen.UID, stored->UID);
    return;
  }

  // Decided against the account as stored at the moment of writing, so a rename or a renewed
  // credential that arrived while collecting is what the page is compared with.
  ProfileChange change;
  auto written = needs_.records->updateFromStored(id, [&](const account::Account& current) {
    // Kept outside the callback, since the checks and log lines after the update need it.
    change = profileChange(current, seen);
    return change.patch;
  });
  if (!written) {
    needs_.logs->log(id, "资料", "更新失败: {}", written.error());
    return;
  }
  if (change.empty()) return;
  if (!written->saved) {
    needs_.logs->log(id, "资料", "落盘失败: {}", written->saved.error());
    return;
  }
  logChange(id, written->before, change);
}

void Refresh::logChange(const std::string& id, const account::Account& before, const ProfileChange& change) {
  const account::Account& patch = change.patch;
  if (!patch.Name.empty()) needs_.logs->log(id, "资料", "名称 {} → {}", quote(before.Name), quote(patch.Name));
  if (!patch.ServerID.empty()) needs_.logs->log(id, "资料", "服务器 {} → {}", before.ServerID, patch.ServerID);
  if (!patch.Avatar.empty()) {
    needs_.logs->log(id, "资料", "头像已刷新");
    // The task holds its own reference to the refresher, which keeps it alive until reapply
    // returns.
    if (auto icons = needs_.icons) runTask("窗口图标", [icons, id] { icons->reapply(id); });
  }
  if (const auto& renewal = change.renewal) {
    needs_.logs->log(id, "续期", "凭证已续期：{} → {}（有效期至 {}）", createdAtText(renewal->oldCreatedAt),
                     createdAtText(renewal->newCreatedAt), localDate(fromUnixMs(renewal->expireAt)));
  }
}

}  // namespace vn::refresh
