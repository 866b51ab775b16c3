#include "scheduler/scheduler.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "account/token.h"
#include "base/last_catch.h"
#include "base/log.h"
#include "base/time.h"
#include "scheduler/edge_window.h"

namespace vn::scheduler {

namespace {

void appendOnce(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Scheduler::Scheduler(Needs needs) : needs_(std::move(needs)) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::start() {
  if (stopped_ || loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
}

void Scheduler::stop() {
  stopped_ = true;
  if (loop_.joinable()) {
    loop_.request_stop();
    loop_.join();
  }
}

void Scheduler::loop(std::stop_token stop) {
  TimeSource& clock = *needs_.clock;
  auto next = clock.steadyNow() + kTickPeriod;
  while (clock.waitUntil(next, stop)) {
    guarded("定时计划", [&] { tick(clock.now()); });
    passes_.fetch_add(1);
    // Ticks that fell due during a long pass are not piled up: at most one runs at once.
    next += kTickPeriod;
    if (const auto now = clock.steadyNow(); next < now) next = now;
  }
}

void Scheduler::edgeLine(const std::string& id, const std::string& label, const std::string& at,
                         std::string_view action) const {
  std::string text = fmt::format("到点 {} → {}", at, action);
  if (needs_.logs) {
    needs_.logs->line(id, "定时", text);
  } else {
    logf("[定时] {} {}", label, text);
  }
}

std::string Scheduler::startRefusal(const account::Account& account, std::chrono::system_clock::time_point now) {
  const int64_t expiresAt = account::credentialExpiryOf(account.ServerInfoToken);
  if (expiresAt == 0 || expiresAt - toUnixMs(now) >= std::chrono::milliseconds(kCredentialMargin).count()) return {};
  return fmt::format("授权有效期 {} 到期，不足 1 天；请重新添加该账号更新授权", localDate(fromUnixMs(expiresAt)));
}

void Scheduler::tick(std::chrono::system_clock::time_point now) {
  if (stopped_) return;
  const std::string day = localDate(now);
  std::unordered_set<std::string> present;
  std::vector<std::string> toStart;
  std::vector<std::string> toStop;
  for (const auto& account : needs_.accounts->list()) {
    const std::string& id = account.ID;
    const std::string label = account.ProfileDir.empty() ? id : account.ProfileDir;
    present.insert(id);
    for (const auto& period : needs_.accounts->settingsOf(id).Periods) {
      if (!period.Enabled) continue;
      if (inWindow(now, period.StartAt) && starts_.claim(id, day, period.StartAt)) {
        if (const std::string refusal = startRefusal(account, now); !refusal.empty()) {
          edgeLine(id, label, period.StartAt, "不启动：" + refusal);
          listeners_.each("定时不启动", [&](ScheduleListener& l) { l.startPassedOver(id, refusal); });
        } else {
          edgeLine(id, label, period.StartAt, "启动");
          appendOnce(toStart, id);
        }
      }
      if (inWindow(now, period.StopAt) && stops_.claim(id, day, period.StopAt)) {
        edgeLine(id, label, period.StopAt, "停止");
        appendOnce(toStop, id);
      }
    }
  }
  starts_.prune(present);
  stops_.prune(present);

  if (!toStart.empty()) {
    needs_.starter->startStaggered(toStart, sessions::StartMode::BySettings, sessions::StartOrigin::Scheduler);
  }
  for (const auto& id : toStop) {
    // One period ends where the next begins: the account keeps running.
    if (contains(toStart, id)) continue;
    (void)needs_.runner->stop(id);
  }
}

void Scheduler::rearm(const std::string& id) {
  starts_.clear(id);
  stops_.clear(id);
}

}  // namespace vn::scheduler
