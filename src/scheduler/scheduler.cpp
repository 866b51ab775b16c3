#include "scheduler/scheduler.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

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

Scheduler::~Scheduler() {
  if (loop_.joinable()) {
    loop_.request_stop();
    loop_.join();
  }
}

void Scheduler::start() {
  if (loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token stop) { loop(std::move(stop)); });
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
                         const char* action) const {
  std::string text = fmt::format("到点 {} → {}", at, action);
  if (needs_.logs) {
    needs_.logs->line(id, "定时", text);
  } else {
    logf("[定时] {} {}", label, text);
  }
}

void Scheduler::tick(std::chrono::system_clock::time_point now) {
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
        edgeLine(id, label, period.StartAt, "启动");
        appendOnce(toStart, id);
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
