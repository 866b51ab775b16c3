// The session watch wired to a frame monitor: which server frames close an instance, what the
// user interface and the logs are told, and when the re-login timer is consulted.
#include <thread>

#include "base/time.h"
#include "support/desktop/running_fixture.h"
#include "wsmon/commands.h"
#include "wsmon/game_messages.h"

namespace vn::sessions {
namespace {

using testing::RunningFixture;
using wsmon::testing::gameMessage;
using json = nlohmann::json;

// Returns raw wire bytes and not a decoded frame, because the monitor under test does the decoding
// itself.
std::string jsonFrame(int32_t cmd, const json& body, int32_t seq = 7) {
  return gameMessage(cmd, seq, wsmon::kFormatJSON, body.dump());
}

class SessionWatchTest : public RunningFixture {};

TEST_F(SessionWatchTest, ClosesOnTheFramesThatCallForItAndReloginsUnlessBanned) {
  // The pushed end time and the expected text come from this one value, so the minute shown in the
  // reason cannot drift between them.
  const int64_t nextWeek = std::chrono::duration_cast<std::chrono::seconds>(
                               (std::chrono::system_clock::now() + std::chrono::hours(24 * 7)).time_since_epoch())
                               .count();
  const std::string unbanAt = formatLocal(std::chrono::system_clock::time_point(std::chrono::seconds(nextWeek)),
                                          "%Y-%m-%d %H:%M");
  struct Case {
    const char* name;
    std::string message;
    std::string dir = std::string(wsmon::kDirIn);
    std::string reason;  // empty: the instance stays
    // False together with a reason marks a ban: the instance closes, and the log must say that no
    // re-login follows.
    bool relogin = false;
    std::string log;     // account log line expected ("状态"), empty for none
  };
  const Case cases[] = {
      {"ban with end time", jsonFrame(wsmon::kCmdPushKickOut, {{"type", 1}, {"endSec", nextWeek}}),
       std::string(wsmon::kDirIn), "账号被封禁（解封时间 " + unbanAt + "）", false, ""},
      {"other terminal", jsonFrame(wsmon::kCmdPushKickOut, {{"data", "public903"}}), std::string(wsmon::kDirIn),
       "其他终端登录（账号重复登录）", true, ""},
      {"device ban at login", jsonFrame(wsmon::kCmdLogin, {{"s", 104}}), std::string(wsmon::kDirIn),
       "设备被封禁（登录应答 s=104）", false, ""},
      {"idle disconnect", jsonFrame(wsmon::kCmdUserDisconnect, {{"status", "112"}}), std::string(wsmon::kDirIn),
       "长时间空闲被踢下线", true, ""},
      {"restart request", gameMessage(wsmon::kCmdPushRestartGame, 3, 1, "garbage"), std::string(wsmon::kDirIn),
       "服务器要求重启客户端（更新/停服）", true, ""},
      {"unknown login status", jsonFrame(wsmon::kCmdLogin, {{"s", 999}}), std::string(wsmon::kDirIn), "", false,
       "登录应答 s=999（未知状态，未自动处置）"},
      {"successful login", jsonFrame(wsmon::kCmdLogin, {{"s", 0}}), std::string(wsmon::kDirIn), "", false,
       "登录应答成功（s=0）"},
      {"unreadable kick-out", gameMessage(wsmon::kCmdPushKickOut, 9, 0, "not json"), std::string(wsmon::kDirIn), "",
       false, "收到踢下线推送但正文无法解析（format=0），未自动关闭"},
      {"outgoing login", jsonFrame(wsmon::kCmdLogin, {{"s", 104}}), std::string(wsmon::kDirOut), "", false, ""},
  };
  open(1);
  // 20 differs from the fallback of 15 minutes, so the interval in the log line shows that the
  // setting was really used.
  setSettings("a", /*autoRelogin=*/true, 20);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list of notices is shared by all cases; without clearing it, the check for exactly one
    // event would count earlier closes.
    closed->clear();
    auto rt = putRunning("a", InstanceState::Online);
    // Must come before the frame is processed, since the watch learns of frames through this
    // monitor.
    desk->sessions().watchSession("a", rt, rt->monitor);
    log::ScopedCapture cap;
    rt->monitor->processBytes(c.message, c.dir);
    settle();

    const bool stays = c.reason.empty();
    // Compares the record itself: after a close the account must no longer hold rt, and otherwise
    // it must still be the same one.
    EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a") == rt, stays);
    EXPECT_EQ(rt->stopped.stop_requested(), !stays);
    auto events = closedEvents();
    if (stays) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].id, "a");
      EXPECT_EQ(events[0].name, "号101");
      EXPECT_EQ(events[0].reason, c.reason);
      EXPECT_TRUE(cap->contains("[状态] 101 检测到" + c.reason + "，主动关闭游戏实例"));
      EXPECT_TRUE(cap->contains("[停止] 101 已停止"));
    }
    EXPECT_EQ(cap->contains("[重登] 101 将于 "), c.relogin);
    if (c.relogin) EXPECT_TRUE(cap->contains("（间隔 20 分钟，从 ")) << testing::joinedLines(cap);
    // Holds for the two ban rows only. An instance that stays must not produce this line either.
    EXPECT_EQ(cap->contains("[重登] 101 封号关闭，不自动重新登录"), !stays && !c.relogin);
    if (!c.log.empty()) EXPECT_TRUE(cap->contains("[状态] 101 " + c.log)) << testing::joinedLines(cap);
    (void)desk->sessions().stopRecord("a", nullptr);
    // Lets the clean-up end, so that the next case puts its record in place of nothing.
    settle();
  }
}

TEST_F(SessionWatchTest, KickOutsArrivingTogetherCloseOnceNotifyOnceAndReloginOnce) {
  open(1);
  const size_t othersTimers = clock->pendingTimers();  // the program's own ticks
  setSettings("a", /*autoRelogin=*/true, 5);
  auto rt = putRunning("a", InstanceState::Online, /*headless=*/true);
  desk->sessions().watchSession("a", rt, rt->monitor);

  log::ScopedCapture cap;
  const std::string kick = jsonFrame(wsmon::kCmdPushKickOut, {{"data", "public903"}});
  const std::string disconnect = jsonFrame(wsmon::kCmdUserDisconnect, {{"s", 110}});
  std::vector<std::jthread> senders;
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&, i] { rt->monitor->processBytes(i % 2 ? kick : disconnect, wsmon::kDirIn); });
  }
  senders.clear();
  settle();

  EXPECT_EQ(closedEvents().size(), 1u);
  EXPECT_EQ(cap->count("主动关闭游戏实例"), 1u) << testing::joinedLines(cap);
  EXPECT_EQ(cap->count("[停止] 101 已停止"), 1u);
  // One schedule, one line in the process log.
  EXPECT_EQ(cap->count("[重登] 101 将于 "), 1u);
  EXPECT_EQ(clock->pendingTimers(), othersTimers + 1);
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), nullptr);
}

TEST_F(SessionWatchTest, LeavesARecordThatWasReplacedOrIsNoLongerRunningAlone) {
  open(2);
  // "a": the watch belongs to a record that a restart replaced. "b": its record failed.
  auto old = putRunning("a");
  desk->sessions().watchSession("a", old, old->monitor);
  // Takes the place of the first record under the same id, while the watch set up above still
  // listens to the old monitor.
  auto newer = putRunning("a");
  auto failed = putRunning("b", InstanceState::Failed);
  desk->sessions().watchSession("b", failed, failed->monitor);

  log::ScopedCapture cap;
  // This maintenance notice would close a running current record. Here it reaches one record that
  // is no longer current and one that has failed, and neither may be acted on.
  old->monitor->processBytes(jsonFrame(wsmon::kCmdPushKickOut, {{"data", "100028"}}), wsmon::kDirIn);
  failed->monitor->processBytes(jsonFrame(wsmon::kCmdPushKickOut, {{"data", "100028"}}), wsmon::kDirIn);
  settle();

  EXPECT_TRUE(closedEvents().empty());
  EXPECT_FALSE(cap->contains("主动关闭游戏实例"));
  // The late frame came from the old monitor; acting on the id alone would have stopped this newer
  // record.
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), newer);
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "b"), failed);
  EXPECT_FALSE(newer->stopped.stop_requested());
}

}  // namespace
}  // namespace vn::sessions
