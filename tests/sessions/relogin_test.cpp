// Re-login timers in manual time: when they fire, what voids them, and what a firing does.
// No start can launch a browser here (the injection assets cannot be found), so a timer
// that fires shows as the start's refusal in the log.
#include "base/atomic_file.h"
#include "base/time.h"
#include "resume/run_keeper.h"
#include "support/desktop/running_fixture.h"
#include "wsmon/commands.h"
#include "wsmon/game_messages.h"

namespace vn::sessions {
namespace {

using testing::RunningFixture;
using namespace std::chrono_literals;

// Stands for "the timer fired" in these tests: its presence or count in a capture is the evidence.
// The log shows 101, while the calls use the id "a" for the same account.
constexpr const char* kFired = "[重登] 101 时间到，自动重新登录";

class ReloginTest : public RunningFixture {
 protected:
  // Moves the clock on and lets whatever the timers started finish.
  void advance(std::chrono::seconds d) {
    // Moving the clock only makes timers due; without the settle that follows, a log check could
    // run before their work has ended.
    clock->advance(d);
    settle();
  }

  // The armed re-login the page reads for the account: its due time (the epoch for none) and
  // whether it is the duplicate-login back-off.
  std::pair<std::chrono::system_clock::time_point, bool> armed(const std::string& id) {
    auto all = desk->sessions().statuses();
    auto it = all.find(id);
    if (it == all.end()) return {};
    return {it->second.reloginAt, it->second.reloginBackoff};
  }

  // An online record of the account that another terminal's login throws out.
  void kickedOutByAnotherTerminal(const std::string& id) {
    auto rt = putRunning(id);
    desk->sessions().watchSession(id, rt, rt->monitor);
    rt->monitor->processBytes(wsmon::testing::gameMessage(wsmon::kCmdPushKickOut, 7, wsmon::kFormatJSON,
                                                          R"({"data":"public903"})"),
                              wsmon::kDirIn);
    settle();
  }
};

TEST_F(ReloginTest, IntervalComesFromSettingsAndOutOfRangeValuesMeanFifteen) {
  struct Case {
    int reloginMin;
    int used;
  };
  // 5 and 120 are the outermost accepted values and are used as they stand. 3, 0 and 200 lie
  // outside and become 15.
  const Case cases[] = {{3, 15}, {200, 15}, {0, 15}, {5, 5}, {120, 120}, {42, 42}};
  open(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reloginMin);
    setSettings("a", true, c.reloginMin);
    log::ScopedCapture cap;
    desk->sessions().maybeScheduleRelogin("a", "测试原因", clock->now(), false);
    EXPECT_TRUE(cap->contains(fmt::format("（间隔 {} 分钟，从 ", c.used))) << testing::joinedLines(cap);
    // Stopping one second short pins the exact moment: for 5 the log is still silent at 4:59 and
    // has the line at 5:00. The capture is new for each case, so an earlier firing cannot satisfy
    // the check.
    advance(std::chrono::minutes(c.used) - 1s);
    EXPECT_FALSE(cap->contains(kFired));
    advance(1s);
    EXPECT_TRUE(cap->contains(kFired));
    EXPECT_TRUE(cap->contains("[重登] 101 自动重新登录失败: 注入产物缺失：lib.built.js")) << testing::joinedLines(cap);
  }
}

TEST_F(ReloginTest, TimeIsCountedFromTheCloseDecision) {
  open(1);
  setSettings("a", true, 15);
  const auto closedAt = clock->now();
  advance(60s);  // the stop took a minute
  log::ScopedCapture cap;
  desk->sessions().maybeScheduleRelogin("a", "被服务器踢下线", closedAt, true);
  // Once in the process log (the account log line goes there too).
  EXPECT_EQ(cap->count(fmt::format("[重登] 101 将于 {} 自动重新登录（间隔 15 分钟，从 {} 起算；原因: 被服务器踢下线）",
                                   localDateTime(closedAt + 15min), formatLocal(closedAt, "%H:%M:%S"))),
            1u)
      << testing::joinedLines(cap);
  // With the 60 s already gone this reaches 14:59 after closedAt. A timer counted from the
  // scheduling call would fire a minute later, and the count below would be 0.
  advance(13min + 59s);
  EXPECT_FALSE(cap->contains(kFired));
  advance(1s);
  EXPECT_EQ(cap->count(kFired), 1u);
}

TEST_F(ReloginTest, LaterStopsSettingsAndClosesVoidThePendingTimer) {
  struct Case {
    const char* name;
    std::function<void(desktop::Desktop&, ManualClock&)> meanwhile;
    std::chrono::minutes firesAt;  // 0: never
  };
  const Case cases[] = {
      {"nothing happens", [](desktop::Desktop&, ManualClock&) {}, 15min},
      {"user stops the account", [](desktop::Desktop& s, ManualClock&) { (void)s.sessions().StopAccount("a"); }, 0min},
      {"user stops everything", [](desktop::Desktop& s, ManualClock&) { s.sessions().StopAll(); }, 0min},
      {"auto re-login switched off",
       [](desktop::Desktop& s, ManualClock&) {
         auto st = s.accounts().settingsOf("a");
         st.AutoRelogin = false;
         ASSERT_TRUE(s.accounts().SaveSettings("a", st));
       },
       0min},
      {"switched off and on again",
       [](desktop::Desktop& s, ManualClock&) {
         auto st = s.accounts().settingsOf("a");
         st.AutoRelogin = false;
         // Saving with the switch off already voids the timer. Saving it on again does not bring
         // the timer back, so this case expects no firing at all.
         ASSERT_TRUE(s.accounts().SaveSettings("a", st));
         st.AutoRelogin = true;
         ASSERT_TRUE(s.accounts().SaveSettings("a", st));
       },
       0min},
      {"a second close two minutes later",
       [](desktop::Desktop& s, ManualClock& c) { s.sessions().maybeScheduleRelogin("a", "第二次", c.now(), false); }, 17min},
  };
  open(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also undoes the cases that left auto re-login off; otherwise the next case would schedule
    // nothing.
    setSettings("a", true, 15);
    log::ScopedCapture cap;
    desk->sessions().maybeScheduleRelogin("a", "第一次", clock->now(), false);
    advance(2min);
    c.meanwhile(*desk, *clock);
    settle();
    // Two minutes have passed, so the loop starts at 3. It runs beyond 17 because the second close
    // is due at 2 + 15: the count must stay 0 at 15, when the voided first timer was due, become 1
    // at 17 and not grow afterwards.
    for (int minute = 3; minute <= 20; ++minute) {
      advance(1min);
      EXPECT_EQ(cap->count(kFired), minute >= c.firesAt.count() && c.firesAt.count() > 0 ? 1u : 0u) << minute;
    }
  }
}

TEST_F(ReloginTest, NothingIsScheduledWithoutAutoReloginAndARunningAccountIsNotStartedAgain) {
  open(2);
  const size_t othersTimers = clock->pendingTimers();  // the program's own ticks
  setSettings("a", false);
  setSettings("b", true, 5);
  log::ScopedCapture cap;
  desk->sessions().maybeScheduleRelogin("a", "原因", clock->now(), false);
  EXPECT_FALSE(cap->contains("[重登]"));
  EXPECT_EQ(clock->pendingTimers(), othersTimers);

  desk->sessions().maybeScheduleRelogin("b", "原因", clock->now(), false);
  putRunning("b", InstanceState::Starting);  // e.g. the user started it meanwhile
  advance(5min);
  EXPECT_FALSE(cap->contains("[重登] 102 时间到"));
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "b")->state, InstanceState::Starting);
}

TEST_F(ReloginTest, ALostGameConnectionComesBackAfterThirtySecondsAndTheStatusSaysWhen) {
  open(1);
  setSettings("a", true, 15);
  auto rt = putRunning("a", InstanceState::Online, /*headless=*/true);
  rt->monitor->processBytes(wsmon::testing::gameMessage(10007, 1, 0, "{}"), wsmon::kDirIn);
  log::ScopedCapture cap;
  while (closedEvents().empty()) tickLinkWatch();
  settle();
  const auto closedAt = clock->now();  // the tick that closed it
  EXPECT_TRUE(cap->contains(fmt::format("[重登] 101 将于 {} 自动重新登录（间隔 30 秒，从 {} 起算；", 
                                        localDateTime(closedAt + 30s), formatLocal(closedAt, "%H:%M:%S"))))
      << testing::joinedLines(cap);
  EXPECT_EQ(armed("a"), std::pair(closedAt + 30s, false)) << "the record is gone, the armed re-login shows";
  EXPECT_EQ(desk->sessions().statuses().at("a").state, InstanceState::Stopped);

  advance(29s);
  EXPECT_FALSE(cap->contains(kFired));
  advance(1s);
  EXPECT_TRUE(cap->contains(kFired));
  EXPECT_EQ(armed("a").first, std::chrono::system_clock::time_point{}) << "fired: nothing is armed any more";
  EXPECT_FALSE(desk->sessions().statuses().contains("a"));
}

TEST_F(ReloginTest, ABrowserGoneFromAHeadlessRecordIsRetriedAndAWindowIsNot) {
  open(2);
  setSettings("a", true, 15);
  setSettings("b", true, 15);
  auto headless = putRunning("a", InstanceState::Online, /*headless=*/true);
  auto window = putRunning("b", InstanceState::Online, /*headless=*/false);
  (void)headless->client->Close();
  (void)window->client->Close();
  log::ScopedCapture cap;
  desk->sessions().reconcile();
  settle();
  EXPECT_TRUE(cap->contains("[重登] 101 将于 ")) << testing::joinedLines(cap);
  EXPECT_TRUE(cap->contains("（间隔 30 秒，从 "));
  EXPECT_NE(armed("a").first, std::chrono::system_clock::time_point{});
  EXPECT_FALSE(cap->contains("[重登] 102 将于 "));
  EXPECT_TRUE(cap->contains("[重登] 102 浏览器窗口未确认是崩溃还是被关闭，不自动重新登录"));
  EXPECT_EQ(armed("b").first, std::chrono::system_clock::time_point{});
}

TEST_F(ReloginTest, AnotherTerminalAgainSoonDoublesTheWaitAndTheStatusSaysItIsTheBackOff) {
  open(1);
  setSettings("a", true, 20);
  log::ScopedCapture cap;
  kickedOutByAnotherTerminal("a");
  const auto first = clock->now();
  EXPECT_EQ(armed("a"), std::pair(first + 20min, false));
  advance(20min);
  EXPECT_EQ(cap->count(kFired), 1u);

  // Thrown out again ten minutes after it was due back.
  advance(10min);
  kickedOutByAnotherTerminal("a");
  const auto second = clock->now();
  EXPECT_TRUE(cap->contains("[重登] 101 其他终端又在登录该账号，等待加倍为 40 分钟")) << testing::joinedLines(cap);
  EXPECT_TRUE(cap->contains("（间隔 40 分钟，从 "));
  EXPECT_EQ(armed("a"), std::pair(second + 40min, true));
  advance(39min);
  EXPECT_EQ(cap->count(kFired), 1u);
  advance(1min);
  EXPECT_EQ(cap->count(kFired), 2u);

  // The user's stop voids what was armed, and the page no longer shows it.
  advance(1min);
  kickedOutByAnotherTerminal("a");
  EXPECT_EQ(armed("a"), std::pair(clock->now() + 80min, true));
  ASSERT_TRUE(desk->sessions().StopAccount("a"));
  EXPECT_EQ(armed("a").first, std::chrono::system_clock::time_point{});
}

TEST_F(ReloginTest, ARestoredLaterReloginShowsOnTheCardFiresAtItsTimeAndTheUsersStopVoidsIt) {
  const int64_t due = clock->nowUnixMs() + 7 * 60'000;
  ASSERT_TRUE(writeFileAtomic(resume::RunKeeper::pathIn(dir.path()),
                              resume::encodeRunRecord({.running = {},
                                                       .relogins = {{"a", due, true}, {"b", due, false}, {"c", due, false}}})));
  open(3);
  for (const char* id : {"a", "b", "c"}) setSettings(id, true, 15);
  log::ScopedCapture cap;
  desk->ResumeLastRun();
  settle();
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(armed(id), std::pair(fromUnixMs(due), false)) << id;
  EXPECT_TRUE(cap->contains("[恢复] 101 上次未正常退出，将于 " + localDateTime(fromUnixMs(due)) + " 按时自动重新登录"))
      << testing::joinedLines(cap);

  ASSERT_TRUE(desk->sessions().StopAccount("b"));
  EXPECT_EQ(armed("b").first, std::chrono::system_clock::time_point{});
  putRunning("c", InstanceState::Starting);  // started by hand meanwhile

  advance(std::chrono::seconds(7 * 60 - 1));
  EXPECT_FALSE(cap->contains(kFired));
  advance(1s);
  EXPECT_EQ(cap->count(kFired), 1u);
  EXPECT_TRUE(cap->contains("[重登] 101 自动重新登录失败: 注入产物缺失：lib.built.js")) << testing::joinedLines(cap);
  EXPECT_EQ(armed("a").first, std::chrono::system_clock::time_point{}) << "fired: nothing is armed any more";
  EXPECT_FALSE(cap->contains("[重登] 102 时间到"));
  EXPECT_FALSE(cap->contains("[重登] 103 时间到"));
}

}  // namespace
}  // namespace vn::sessions
