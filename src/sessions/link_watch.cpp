// The link watch: an online account that has heard nothing from the game server for too long
// is closed, the user interface told, and the account handed to the re-login timer.
#include "sessions/link_watch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/last_catch.h"
#include "base/log.h"
#include "cdp/client.h"
#include "sessions/link_state.h"
#include "sessions/sessions.h"
#include "base/task.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

LinkWatch::LinkWatch(std::shared_ptr<TimeSource> clock, TimeSource::duration period, Tick tick) {
  // Ticks keep a fixed cadence from now, not from when the thread gets going or a pass ends:
  // a busy machine delays a tick but never drops or shifts one. A pass longer than the period
  // is followed by one tick at once, not by a pile of them.
  auto next = clock->steadyNow() + period;
  // The loop owns what it uses, so it may outlive this object when a tick destroys it.
  loop_ = std::jthread([clock = std::move(clock), period, next, tick = std::move(tick),
                        ticks = ticks_](std::stop_token stop) mutable {
    while (clock->waitUntil(next, stop)) {
      guarded("连接检查", [&] { tick(clock->now()); });
      ticks->fetch_add(1);
      next = std::max(next + period, clock->steadyNow());
    }
  });
}

LinkWatch::~LinkWatch() {
  loop_.request_stop();
  // A tick may hold the last reference to the service that owns this watch.
  if (loop_.get_id() == std::this_thread::get_id()) loop_.detach();
}

void Sessions::startLinkWatch() {
  linkWatch_ = std::make_unique<LinkWatch>(needs_.clock, kLinkTickPeriod, [weak = weak_from_this()](auto now) {
    if (auto self = weak.lock()) self->linkTick(now);
  });
}

void Sessions::linkTick(std::chrono::system_clock::time_point now) {
  struct Target {
    std::string id;
    std::shared_ptr<Runtime> rt;
    std::shared_ptr<wsmon::Monitor> monitor;
  };
  std::vector<Target> targets;
  {
    std::shared_lock lk(mu_);
    for (const auto& [id, rt] : runtimes_) {
      if (rt->state == InstanceState::Online && rt->monitor && rt->client && rt->client->Connected()) {
        targets.push_back({id, rt, rt->monitor});
      }
    }
  }

  for (const auto& t : targets) {
    const auto last = t.monitor->LastInboundAt();
    bool wasDown = false, down = false, headless = false;
    {
      std::unique_lock lk(mu_);
      auto it = runtimes_.find(t.id);
      if (it == runtimes_.end() || it->second != t.rt || t.rt->state != InstanceState::Online) continue;
      wasDown = t.rt->linkDown;
      down = linkDownState(last, now, wasDown);
      t.rt->linkDown = down;
      headless = t.rt->headless;
    }
    if (down == wasDown) continue;
    if (!down) {
      logs_.line(t.id, "状态", std::string(kLinkRestoredLog));
      continue;
    }
    logs_.line(t.id, "状态", linkDownLog(now - *last));
    const std::string reason(kLinkDownReason);
    notifyClosedBySystem(t.id, reason);
    announceClosed(t.id, CloseKind::LinkLost, reason);
    runTask("主动关闭", [self = shared_from_this(), id = t.id, rt = t.rt, reason, now, headless] {
      if (auto stopped = self->stopRecord(id, rt); !stopped) {
        logf("[状态] {} 主动关闭失败: {}", self->accounts_.labelOf(id), stopped.error());
      }
      self->maybeScheduleRelogin(id, reason, now, headless);
    });
  }
}

}  // namespace vn::sessions
