// Re-login timers in manual time: when they fire, what voids them, and what a firing does.
// No start can launch a browser here (the injection assets cannot be found), so a timer
// that fires shows as the start's refusal in the log.
#include "base/time.h"
#include "support/desktop/running_fixture.h"

namespace vn::sessions {
namespace {

using testing::RunningFixture;
using namespace std::chrono_literals;

constexpr const char* kFired = "[重登] 101 时间到，自动重新登录";

class ReloginTest : public RunningFixture {
 protected:
  // Moves the clock on and lets whatever the timers started finish.
  void advance(std::chrono::seconds d) {
    clock->advance(d);
    settle();
  }
};

TEST_F(ReloginTest, IntervalComesFromSettingsAndOutOfRangeValuesMeanFifteen) {
  struct Case {
    int reloginMin;
    int used;
  };
  const Case cases[] = {{3, 15}, {200, 15}, {0, 15}, {5, 5}, {120, 120}, {42, 42}};
  open(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reloginMin);
    setSettings("a", true, c.reloginMin);
    log::ScopedCapture cap;
    desk->sessions().maybeScheduleRelogin("a", "测试原因", clock->now(), false);
    EXPECT_TRUE(cap->contains(fmt::format("（间隔 {} 分钟，从 ", c.used))) << testing::joinedLines(cap);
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
    setSettings("a", true, 15);
    log::ScopedCapture cap;
    desk->sessions().maybeScheduleRelogin("a", "第一次", clock->now(), false);
    advance(2min);
    c.meanwhile(*desk, *clock);
    settle();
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

}  // namespace
}  // namespace vn::sessions
