// The link watch over running records: its ticks through the clock seam, which accounts it
// looks at, and what a silent link leads to.
#include <future>
#include <mutex>
#include <vector>

#include "sessions/link_state.h"
#include "sessions/link_watch.h"
#include "support/desktop/running_fixture.h"
#include "wsmon/game_messages.h"

namespace vn::sessions {
namespace {

using testing::RunningFixture;
using namespace std::chrono_literals;

class LinkWatchTest : public RunningFixture {
 protected:
  // One inbound game frame, stamped with the test's clock.
  static std::chrono::system_clock::time_point hear(Runtime& rt) {
    rt.monitor->processBytes(wsmon::testing::gameMessage(10007, 1, 0, "{}"), wsmon::kDirIn);
    return *rt.monitor->LastInboundAt();
  }
};

TEST_F(LinkWatchTest, TicksEvery15SecondsAndClosesAfter90SecondsOfSilence) {
  open(3);
  setSettings("a", /*autoRelogin=*/true, 5);
  auto silent = putRunning("a", InstanceState::Online, /*headless=*/true);
  auto neverHeard = putRunning("b");
  auto starting = putRunning("c", InstanceState::Starting);
  hear(*starting);
  hear(*silent);

  log::ScopedCapture cap;
  // The frame came as the loop started: the fifth pass (75 s) leaves it, the sixth finds
  // exactly 90 s of silence and closes the instance.
  int passes = 0;
  while (closedEvents().empty() && passes < 10) {
    tickLinkWatch();
    ++passes;
    settle();
  }
  EXPECT_EQ(passes, 6);
  auto lines = cap->lines();
  auto down = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("[状态] 101 已经 ") != std::string::npos; });
  ASSERT_NE(down, lines.end()) << testing::joinedLines(cap);
  int seconds = std::stoi(down->substr(down->find("已经 ") + std::string("已经 ").size()));
  EXPECT_EQ(seconds, 90);
  EXPECT_TRUE(cap->contains("秒没收到服务器消息（可能是网络异常或服务器维护），主动关闭游戏实例"));

  ASSERT_EQ(closedEvents().size(), 1u);
  EXPECT_EQ(closedEvents()[0].reason, kLinkDownReason);
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), nullptr);
  EXPECT_TRUE(cap->contains("[重登] 101 将于 "));
  // Never heard from the server, or still starting: left alone however long it is silent.
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "b"), neverHeard);
  EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "c"), starting);
  EXPECT_FALSE(neverHeard->linkDown);
  EXPECT_FALSE(starting->linkDown);
}

TEST_F(LinkWatchTest, DownFlagHasHysteresis) {
  open(1);
  auto rt = putRunning("a");
  auto last = hear(*rt);
  struct Step {
    std::chrono::seconds silence;
    bool wasDown;
    bool down;
    bool restoredLog;
  };
  // A record that survives a down (its stop failed) keeps the flag until frames are fresh.
  const Step steps[] = {
      {89s, false, false, false},
      {30s, true, true, false},
      {20s, true, true, false},
      {19s, true, false, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.silence.count());
    SessionsTestAccess::withLock(desk->sessions(), [&] { rt->linkDown = s.wasDown; });
    log::ScopedCapture cap;
    desk->sessions().linkTick(last + s.silence);
    settle();
    EXPECT_EQ(SessionsTestAccess::withLock(desk->sessions(), [&] { return rt->linkDown; }), s.down);
    EXPECT_EQ(cap->contains(std::string("[状态] 101 ") + std::string(kLinkRestoredLog)), s.restoredLog);
    EXPECT_EQ(SessionsTestAccess::runtimeOf(desk->sessions(), "a"), rt);
  }
  EXPECT_TRUE(closedEvents().empty());
}

TEST_F(LinkWatchTest, DisconnectedClientsAreLeftToReconciliation) {
  open(1);
  setSettings("a", /*autoRelogin=*/false);
  auto rt = putRunning("a");
  auto last = hear(*rt);
  (void)rt->client->Close();
  desk->sessions().linkTick(last + 200s);
  settle();
  EXPECT_FALSE(rt->linkDown);
  EXPECT_TRUE(closedEvents().empty());
}

// The loop alone: its ticks stay on the clock's 15-second grid whatever the thread is doing
// when the clock moves, and a pass that overruns is followed by one tick, not a pile of them.
TEST(LinkWatchLoop, KeepsItsCadenceWhenTheClockMovesDuringAPass) {
  auto clock = std::make_shared<ManualClock>();
  const auto start = clock->steadyNow();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mu;
  std::vector<TimeSource::duration> seen;
  auto seenCount = [&] {
    std::lock_guard lock(mu);
    return seen.size();
  };
  LinkWatch watch(clock, kLinkTickPeriod, [&](auto) {
    size_t n;
    {
      std::lock_guard lock(mu);
      seen.push_back(clock->steadyNow() - start);
      n = seen.size();
    }
    if (n == 1) released.wait();
  });

  // Moved before the loop's thread may even have started: the first pass still comes at 15 s.
  clock->advance(kLinkTickPeriod);
  ASSERT_TRUE(testsupport::waitUntil([&] { return seenCount() == 1; }, 30s));
  clock->advance(3 * kLinkTickPeriod);  // while the first pass is still running
  release.set_value();
  ASSERT_TRUE(testsupport::waitUntil([&] { return watch.ticks() == 2; }, 30s)) << "the overdue pass runs at once";
  ASSERT_TRUE(clock->waitForSleepers(1));
  EXPECT_EQ(watch.ticks(), 2u) << "asleep again after one catch-up pass";
  clock->advance(kLinkTickPeriod);
  ASSERT_TRUE(testsupport::waitUntil([&] { return watch.ticks() == 3; }, 30s));

  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (std::vector<TimeSource::duration>{15s, 60s, 75s}));
}

}  // namespace
}  // namespace vn::sessions
