#include "resume/restorer.h"

#include <fmt/format.h>

#include "account/token.h"
#include "base/log.h"
#include "base/task.h"
#include "base/time.h"
#include "batch/account_order.h"
#include "batch/staggered_run.h"

namespace vn::resume {

using sessions::CloseKind;
using sessions::StartMode;
using sessions::StartOrigin;

namespace {

constexpr std::string_view kTag = "恢复";

StartMode modeOf(bool headless) { return headless ? StartMode::Headless : StartMode::Visible; }

}  // namespace

Restorer::Restorer(batch::BatchServices services, std::shared_ptr<RunKeeper> keeper,
                   std::shared_ptr<sessions::ReloginArmer> relogins)
    : services_(std::move(services)), keeper_(std::move(keeper)), relogins_(std::move(relogins)) {}

Restorer::~Restorer() {
  std::lock_guard lk(mu_);
  if (pending_) pending_->cancel();
}

std::string Restorer::refusal(const std::string& id, bool relogin) const {
  auto account = services_.accounts->find(id);
  if (!account) return "账号已不存在";
  const int64_t expiresAt = account::credentialExpiryOf(account->ServerInfoToken);
  if (expiresAt != 0 && expiresAt <= services_.clock->nowUnixMs()) {
    return fmt::format("授权已于 {} 过期，请重新添加该账号更新授权", localDate(fromUnixMs(expiresAt)));
  }
  if (relogin && !services_.accounts->settingsOf(id).AutoRelogin) return "自动重登录已关闭";
  return {};
}

size_t Restorer::start() {
  const RunRecord left = keeper_->leftByLastRun();
  const int64_t now = services_.clock->nowUnixMs();

  // What starts now: the running accounts and the re-logins already due, in list order, in
  // runs of the same mode and origin.
  struct Now {
    std::string id;
    bool headless;
    StartOrigin origin;
  };
  std::vector<Now> starts;
  std::vector<ArmedRelogin> later;
  auto refused = [&](const std::string& id, bool relogin) {
    const std::string why = refusal(id, relogin);
    if (why.empty()) return false;
    services_.accountLine(id, kTag, "上次未正常退出，不恢复: " + why);
    keeper_->forget(id);
    return true;
  };
  for (const auto& a : left.running) {
    if (!refused(a.id, false)) starts.push_back({a.id, a.headless, a.origin});
  }
  for (const auto& r : left.relogins) {
    if (refused(r.id, true)) continue;
    if (r.due <= now) starts.push_back({r.id, r.headless, StartOrigin::Relogin});
    else later.push_back(r);
  }
  std::stable_sort(starts.begin(), starts.end(), [&](const Now& a, const Now& b) {
    return batch::accountOrder(*services_.accounts, a.id) < batch::accountOrder(*services_.accounts, b.id);
  });
  std::vector<Group> groups;
  std::vector<std::string> ids;
  for (const auto& s : starts) {
    if (groups.empty() || groups.back().mode != modeOf(s.headless) || groups.back().origin != s.origin) {
      groups.push_back({{}, modeOf(s.headless), s.origin});
    }
    groups.back().ids.push_back(s.id);
    ids.push_back(s.id);
  }

  auto pending = std::make_shared<batch::PendingStarts>(ids);
  {
    std::lock_guard lk(mu_);
    if (started_) return 0;
    started_ = true;
    count_ = starts.size() + later.size();
    pending_ = pending;
    for (const auto& r : later) armed_.insert(r.id);
  }
  if (count_ == 0) return 0;
  logf("[恢复] 上次未正常退出，正在恢复 {} 个账号（现在启动 {} 个，{} 个按时重登）", count_, starts.size(), later.size());
  for (const auto& r : later) {
    services_.accountLine(r.id, kTag, fmt::format("上次未正常退出，将于 {} 按时自动重新登录", localDateTime(fromUnixMs(r.due))));
    relogins_->armReloginAt(r.id, fromUnixMs(r.due), r.headless, "上次未正常退出");
  }
  if (!groups.empty()) {
    runTask("恢复启动", [self = shared_from_this(), pending, groups = std::move(groups)] {
      // Windows open where the browser puts them: the user did not ask for an arrangement.
      batch::StaggeredRun run(self->services_, nullptr, *pending);
      for (const auto& g : groups) {
        if (pending->stopToken().stop_requested()) break;
        run.run(g.ids, g.mode, g.origin);
      }
    });
  }
  return count_;
}

void Restorer::letGo(const std::string& id) {
  std::lock_guard lk(mu_);
  armed_.erase(id);
}

void Restorer::cancel() {
  std::set<std::string> armed;
  bool restoring = false;
  {
    std::lock_guard lk(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    restoring = count_ > 0;
    if (pending_) pending_->cancel();
    armed.swap(armed_);
  }
  for (const auto& id : armed) {
    relogins_->cancelRelogin(id);
    keeper_->forget(id);
  }
  // What was not started yet stays off record too, so a later kill brings none of it back.
  for (const auto& a : keeper_->leftByLastRun().running) {
    if (!services_.runner->running(a.id)) keeper_->forget(a.id);
  }
  for (const auto& r : keeper_->leftByLastRun().relogins) {
    if (!services_.runner->running(r.id)) keeper_->forget(r.id);
  }
  // "全部停止" and the program's exit cancel too: only a restore under way is worth a line.
  if (restoring) logf("[恢复] 已取消恢复上次运行的账号");
}

std::vector<Notice> Restorer::notices() const {
  std::lock_guard lk(mu_);
  if (count_ == 0 || cancelled_) return {};
  return {Notice{kResumeNotice, fmt::format("上次未正常退出，正在恢复 {} 个账号", count_)}};
}

// A start or stop of the account voids its re-login in the sessions themselves.
void Restorer::startAccepted(const std::string& id, StartOrigin, bool) { letGo(id); }

void Restorer::reloginFired(const std::string& id) { letGo(id); }

void Restorer::stopRequested(const std::string& id) {
  letGo(id);
  std::shared_ptr<batch::PendingStarts> pending;
  {
    std::lock_guard lk(mu_);
    pending = pending_;
  }
  if (pending) (void)pending->withdraw([&](const std::string& other) { return other == id; });
}

void Restorer::stoppingAll(CloseKind why) {
  if (why == CloseKind::UserStop) {
    cancel();
    return;
  }
  // The program is ending: nothing more starts (the sessions void the armed re-logins), and
  // the record keeps what was left.
  std::lock_guard lk(mu_);
  if (pending_) pending_->cancel();
  armed_.clear();
}

}  // namespace vn::resume
