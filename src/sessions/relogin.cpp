// Automatic re-login: an instance the system closed by itself (kick-out, lost link, login
// time-out, a crashed browser) is started again after the wait its close calls for
// (relogin_policy.h), when its settings ask for it; a restore of a killed run arms the
// re-logins it left the same way (relogin_armer.h). Every later start or stop of the account
// voids a pending timer through a per-account generation, so a timer never overrides what the
// user did meanwhile.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"
#include "sessions/sessions.h"
#include "base/task.h"

namespace vn::sessions {

void Sessions::announceClosed(const std::string& id, CloseKind kind, const std::string& reason) {
  CloseFacts facts;
  facts.kind = kind;
  facts.reason = reason;
  announceClosed(id, facts);
}

void Sessions::announceClosed(const std::string& id, const CloseFacts& facts) {
  {
    std::lock_guard lk(reloginMu_);
    relogin_[id].lastClose = facts;
  }
  listeners_.each("实例结束", [&](SessionListener& l) { l.sessionClosed(id, facts.kind, facts.reason); });
}

void Sessions::maybeScheduleRelogin(const std::string& id, const std::string& why,
                                   std::chrono::system_clock::time_point since, bool headless) {
  const accounts::Settings settings = accounts_.settingsOf(id);
  ReloginPlan plan;
  {
    std::lock_guard lk(reloginMu_);
    ReloginBook& book = relogin_[id];
    CloseFacts facts = book.lastClose.value_or(CloseFacts{});
    book.lastClose.reset();
    facts.reason = why;
    facts.headless = headless;
    plan = planRelogin(facts, book.history, settings, since);
    book.history = plan.history;
  }
  if (!plan.armed()) {
    if (!plan.refusal.empty()) logs_.log(id, "重登", "{}", plan.refusal);
    return;
  }
  const auto at = since + plan.wait;
  if (plan.basis == ReloginBasis::DuplicateBackoff) {
    logs_.log(id, "重登", "其他终端又在登录该账号，等待加倍为 {}", waitText(plan.wait));
  }
  armRelogin(id, {at, plan.basis}, headless, why,
             fmt::format("将于 {} 自动重新登录（间隔 {}，从 {} 起算；原因: {}）", localDateTime(at), waitText(plan.wait),
                         formatLocal(since, "%H:%M:%S"), why));
}

void Sessions::armReloginAt(const std::string& id, std::chrono::system_clock::time_point at, bool headless,
                            const std::string& why) {
  // What the re-login followed is not known here; the card shows it as the ordinary wait.
  armRelogin(id, {at, ReloginBasis::Interval}, headless, why, {});
}

void Sessions::armRelogin(const std::string& id, ArmedRelogin armed, bool headless, const std::string& why,
                          const std::string& line) {
  uint64_t my = 0;
  {
    std::lock_guard lk(reloginMu_);
    ReloginBook& book = relogin_[id];
    my = ++book.gen;
    book.armed = armed;
  }
  // The account log line goes to the process log as well.
  if (!line.empty()) logs_.log(id, "重登", "{}", line);
  listeners_.each("重登预约", [&](SessionListener& l) { l.reloginArmed(id, armed.at, why); });

  const auto delay = std::max<TimeSource::duration>(armed.at - needs_.clock->now(), TimeSource::duration::zero());
  (void)needs_.clock->after(delay, [weak = weak_from_this(), id, my, headless] {
    auto self = weak.lock();
    if (!self) return;
    runTask("自动重登", [self = std::move(self), id, my, headless] { self->fireRelogin(id, my, headless); });
  });
}

void Sessions::fireRelogin(const std::string& id, uint64_t my, bool headless) {
  {
    std::lock_guard lk(reloginMu_);
    auto it = relogin_.find(id);
    if (it == relogin_.end() || my != it->second.gen) return;
    it->second.armed.reset();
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
  ReloginBook& book = relogin_[id];
  ++book.gen;
  book.armed.reset();
}

void Sessions::cancelAllRelogins() {
  std::lock_guard lk(reloginMu_);
  for (auto& [id, book] : relogin_) {
    ++book.gen;
    book.armed.reset();
  }
}

void Sessions::noteStart(const std::string& id, StartOrigin origin) {
  std::lock_guard lk(reloginMu_);
  ReloginBook& book = relogin_[id];
  // A close announced before this start is over with; the next one is this instance's.
  book.lastClose.reset();
  if (origin == StartOrigin::User) book.history = afterUserStart(book.history);
}

void Sessions::noteOnline(const std::string& id) {
  std::lock_guard lk(reloginMu_);
  ReloginBook& book = relogin_[id];
  book.history = afterOnline(book.history);
}

std::unordered_map<std::string, Sessions::ArmedRelogin> Sessions::armedRelogins() const {
  std::unordered_map<std::string, ArmedRelogin> out;
  std::lock_guard lk(reloginMu_);
  for (const auto& [id, book] : relogin_) {
    if (book.armed) out.emplace(id, *book.armed);
  }
  return out;
}

}  // namespace vn::sessions
