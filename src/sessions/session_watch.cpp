// The session watch: what the game server says about an account's session (kick-outs,
// disconnect notices, restart requests, login answers) closes the instance once, tells the
// user interface and, unless it was a ban, hands the account to the re-login timer.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/log.h"
#include "sessions/sessions.h"
#include "sessions/session_classify.h"
#include "base/task.h"
#include "wsmon/commands.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

void Sessions::watchSession(const std::string& id, const std::shared_ptr<Runtime>& rt,
                           const std::shared_ptr<wsmon::Monitor>& monitor) {
  if (!monitor) return;
  // The record owns the monitor, which owns this subscriber: hold the record weakly.
  auto spent = std::make_shared<std::atomic<bool>>(false);
  auto subscriber = [weakSvc = weak_from_this(), weakRt = std::weak_ptr<Runtime>(rt), id,
                     spent](const wsmon::Frame& frame) {
    SessionFrameVerdict verdict = classifySessionFrame(frame);
    if (!verdict.trip && verdict.log.empty()) return;
    auto svc = weakSvc.lock();
    if (!svc) return;
    if (!verdict.log.empty()) svc->logs_.line(id, "状态", verdict.log);
    if (!verdict.trip || spent->exchange(true)) return;
    if (auto rt = weakRt.lock()) svc->tripSession(id, rt, *verdict.trip, closeKindOf(frame, *verdict.trip));
  };
  for (int32_t cmd : {wsmon::kCmdPushKickOut, wsmon::kCmdUserDisconnect, wsmon::kCmdPushRestartGame,
                      wsmon::kCmdLogin}) {
    monitor->On(cmd, subscriber);
  }
}

void Sessions::tripSession(const std::string& id, const std::shared_ptr<Runtime>& rt, const sessionEvent& event,
                           CloseKind kind) {
  const auto since = needs_.clock->now();
  bool headless = false;
  {
    std::shared_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it == runtimes_.end() || it->second != rt) return;
    if (rt->state != InstanceState::Starting && rt->state != InstanceState::Online) return;
    headless = rt->headless;
  }
  logs_.log(id, "状态", "检测到{}，主动关闭游戏实例", event.Reason);
  notifyClosedBySystem(id, event.Reason);
  announceClosed(id, kind, event.Reason);
  runTask("主动关闭", [self = shared_from_this(), id, rt, event, since, headless] {
    if (auto stopped = self->stopRecord(id, rt); !stopped) {
      logf("[状态] {} 主动关闭失败: {}", self->accounts_.labelOf(id), stopped.error());
    }
    if (event.Ban) {
      self->logs_.log(id, "重登", "封号关闭，不自动重新登录");
    } else {
      self->maybeScheduleRelogin(id, event.Reason, since, headless);
    }
  });
}

}  // namespace vn::sessions
