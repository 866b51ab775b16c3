#include "alerts/alerts.h"

#include <algorithm>

#include "base/last_catch.h"
#include "base/log.h"

namespace vn::alerts {

Alerts::Alerts(std::shared_ptr<TimeSource> clock, Tell tell) : clock_(std::move(clock)), tell_(std::move(tell)) {}

void Alerts::report(Alert alert) {
  const auto now = clock_->steadyNow();
  bool arm = false;
  {
    std::lock_guard lk(mu_);
    std::erase_if(lastTold_, [&](const auto& told) { return now - told.second >= kAccountQuiet; });
    if (lastTold_.contains(alert.accountID)) {
      logf("[提醒] {}（10 分钟内已提醒过该账号，不再弹出）", noticeOf(alert.kind, {alert}).text);
      return;
    }
    lastTold_[alert.accountID] = now;
    pending_.push_back(std::move(alert));
    arm = !std::exchange(flushArmed_, true);
  }
  if (arm) {
    (void)clock_->after(kGroupWindow, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

void Alerts::flush() {
  std::vector<Alert> due;
  {
    std::lock_guard lk(mu_);
    due.swap(pending_);
    flushArmed_ = false;
  }
  // One notice per kind, kinds in the order their first alert came.
  std::vector<AlertKind> kinds;
  for (const auto& a : due) {
    if (std::find(kinds.begin(), kinds.end(), a.kind) == kinds.end()) kinds.push_back(a.kind);
  }
  for (AlertKind kind : kinds) {
    std::vector<Alert> group;
    std::copy_if(due.begin(), due.end(), std::back_inserter(group), [&](const Alert& a) { return a.kind == kind; });
    const Notice notice = noticeOf(kind, group);
    logf("[提醒] {}", notice.text);
    guarded("提醒", [&] { tell_(notice); });
  }
}

}  // namespace vn::alerts
