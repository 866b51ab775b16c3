// Automatic re-login: an instance the system closed by itself (kick-out, lost link, login
// time-out) is started again after the account's interval, when its settings ask for it.
// Every later start or stop of the account voids a pending timer through a per-account
// generation, so a timer never overrides what the user did meanwhile.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/time.h"
#include "sessions/sessions.h"
#include "base/task.h"

namespace vn::sessions {

void Sessions::maybeScheduleRelogin(const std::string& id, const std::string& why,
                                   std::chrono::system_clock::time_point since, bool headless) {
  const accounts::Settings settings = accounts_.settingsOf(id);
  if (!settings.AutoRelogin) return;
  const int mins = accounts::repairReloginMin(settings.ReloginMin);
  const auto at = since + std::chrono::minutes(mins);
  const auto delay = std::max<TimeSource::duration>(at - needs_.clock->now(), TimeSource::duration::zero());

  uint64_t my;
  {
    std::lock_guard lk(reloginMu_);
    my = ++reloginGen_[id];
  }
  const std::string atText = localDateTime(at);
  const std::string sinceText = formatLocal(since, "%H:%M:%S");
  // The account log line goes to the process log as well.
  logs_.log(id, "重登", "将于 {} 自动重新登录（间隔 {} 分钟，从 {} 起算；原因: {}）", atText, mins, sinceText, why);
  listeners_.each("重登预约", [&](SessionListener& l) { l.reloginArmed(id, at, why); });

  (void)needs_.clock->after(delay, [weak = weak_from_this(), id, my, headless] {
    auto self = weak.lock();
    if (!self) return;
    runTask("自动重登", [self = std::move(self), id, my, headless] { self->fireRelogin(id, my, headless); });
  });
}

void Sessions::fireRelogin(const std::string& id, uint64_t my, bool headless) {
  {
    std::lock_guard lk(reloginMu_);
    auto it = reloginGen_.find(id);
    if (my != (it == reloginGen_.end() ? 0 : it->second)) return;
  }
  if (!accounts_.find(id)) return;
  if (!accounts_.settingsOf(id).AutoRelogin || running(id)) return;

  const std::string label = accounts_.labelOf(id);
  logs_.log(id, "重登", "时间到，自动重新登录");
  logf("[重登] {} 自动重新登录", label);
  listeners_.each("自动重登", [&](SessionListener& l) { l.reloginFired(id); });
  if (auto started = start(id, headless ? StartMode::Headless : StartMode::Visible, StartOrigin::Relogin); !started) {
    logs_.log(id, "重登", "自动重新登录失败: {}", started.error());
    logf("[重登] {} 自动重新登录失败: {}", label, started.error());
  }
}

void Sessions::cancelRelogin(const std::string& id) {
  std::lock_guard lk(reloginMu_);
  ++reloginGen_[id];
}

void Sessions::cancelAllRelogins() {
  std::lock_guard lk(reloginMu_);
  for (auto& [id, gen] : reloginGen_) ++gen;
}

}  // namespace vn::sessions
