#include "base/clock.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vn {
namespace {

using namespace std::chrono_literals;

// Runs sleepFor on its own thread; the future carries (result, clock time when it returned).
struct Sleeper {
  // Member order matters: result is initialised from done, and thread comes last so that it is
  // destroyed first. Its destructor requests a stop and joins while the promise still exists.
  std::promise<std::pair<bool, TimeSource::steady_time>> done;
  std::future<std::pair<bool, TimeSource::steady_time>> result = done.get_future();
  std::jthread thread;

  Sleeper(TimeSource& c, TimeSource::duration d) {
    // The thread keeps the address of this object and a reference to the clock, so the sleeper
    // must stay in place and the clock must outlive it.
    thread = std::jthread([this, &c, d](std::stop_token st) {
      bool ok = c.sleepFor(d, st);
      done.set_value({ok, c.steadyNow()});
    });
  }
  bool finishedWithin(std::chrono::milliseconds realTime) {
    return result.wait_for(realTime) == std::future_status::ready;
  }
};

TEST(ManualClock, TimersFireInDeadlineOrderAtTheirOwnTime) {
  ManualClock c;
  const auto t0 = c.steadyNow();
  std::vector<std::pair<std::string, TimeSource::duration>> fired;
  // Builds a callback that stores its name with the clock's time at the moment it runs. The name
  // is copied because the parameter is gone by then.
  auto record = [&](std::string name) {
    return [&, name] { fired.emplace_back(name, c.steadyNow() - t0); };
  };
  c.after(30s, record("c"));
  c.after(10s, record("a"));
  c.after(20s, record("b1"));
  c.after(20s, record("b2"));
  c.after(10s, [&] {
    record("a2")();
    c.after(5s, record("armed-inside"));  // due at 15 s, inside the advanced span
  });

  c.advance(9s);
  EXPECT_TRUE(fired.empty());
  c.advance(16s);  // to 25 s
  // Timers due at the same moment fire in the order they were armed, and one armed at 10 s for 5 s
  // more still runs at 15 s, before those at 20 s.
  std::vector<std::pair<std::string, TimeSource::duration>> want{
      {"a", 10s}, {"a2", 10s}, {"armed-inside", 15s}, {"b1", 20s}, {"b2", 20s}};
  EXPECT_EQ(fired, want);
  EXPECT_EQ(c.steadyNow() - t0, 25s);
  // Time stands at 9 + 16 = 25 s, so just the 30 s timer is left.
  EXPECT_EQ(c.pendingTimers(), 1u);
  c.advance(5s);
  ASSERT_EQ(fired.size(), 6u);
  EXPECT_EQ(fired.back(), (std::pair<std::string, TimeSource::duration>{"c", 30s}));
}

TEST(ManualClock, CancelStopsOnlyPendingTimers) {
  ManualClock c;
  int fired = 0;
  Timer a = c.after(10s, [&] { ++fired; });
  Timer b = c.after(20s, [&] { ++fired; });
  EXPECT_TRUE(a.cancel());
  EXPECT_FALSE(a.cancel()) << "second cancel";
  c.advance(20s);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(b.cancel()) << "already fired";
  // A default-constructed Timer refers to nothing, and cancelling it reports false.
  EXPECT_FALSE(Timer().cancel());

  // A callback may cancel a later timer of the same advance.
  Timer late;
  // The callback holds late by reference, so it sees the timer assigned on the next statement. It
  // runs at 1 s and removes the one due at 2 s within the same advance.
  c.after(1s, [&] { EXPECT_TRUE(late.cancel()); });
  late = c.after(2s, [&] { ++fired; });
  c.advance(5s);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(c.pendingTimers(), 0u);
}

TEST(ManualClock, ThrowingCallbackDoesNotStopOthers) {
  ManualClock c;
  bool second = false;
  c.after(1s, [] { throw std::runtime_error("boom"); });
  c.after(2s, [&] { second = true; });
  // The exception must not leave advance, since that would end the test before the second timer
  // runs.
  c.advance(2s);
  EXPECT_TRUE(second);
}

TEST(ManualClock, SleeperWakesWhenItsDeadlineIsReached) {
  ManualClock c;
  const auto t0 = c.steadyNow();
  Sleeper s(c, 90s);
  // Without this wait the advance could come before the sleep begins. The sleeper would then count
  // its 90 s from the later time and not wake at 90 s.
  ASSERT_TRUE(c.waitForSleepers(1));
  c.advance(89s);
  // Only 89 of 90 s have passed, so the short real wait has to time out.
  EXPECT_FALSE(s.finishedWithin(50ms));
  EXPECT_EQ(c.pendingSleepers(), 1u);
  c.advance(1s);
  ASSERT_TRUE(s.finishedWithin(10s));
  auto [ok, at] = s.result.get();
  EXPECT_TRUE(ok);
  EXPECT_GE(at - t0, 90s);
  EXPECT_TRUE(c.waitForSleepers(0));
}

TEST(ManualClock, WaitUntilUsesTheClocksDeadline) {
  ManualClock c;
  const auto deadline = c.steadyNow() + 30s;
  std::promise<bool> done;
  std::jthread t([&](std::stop_token st) { done.set_value(c.waitUntil(deadline, st)); });
  ASSERT_TRUE(c.waitForSleepers(1));
  // The deadline is an absolute time, reached in two steps: 10 + 20 = 30 s. The first step must
  // not end the wait.
  c.advance(10s);
  c.advance(20s);
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(f.get());
  EXPECT_EQ(c.steadyNow(), deadline);
}

TEST(ManualClock, NowAndUnixMillisFollowAdvance) {
  const auto start = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 10h;
  ManualClock c(start);
  EXPECT_EQ(c.now(), start);
  c.advance(15min + 250ms);
  EXPECT_EQ(c.now(), start + 15min + 250ms);
  EXPECT_EQ(c.nowUnixMs(), std::chrono::duration_cast<std::chrono::milliseconds>(
                               (start + 15min + 250ms).time_since_epoch()).count());
}

// Stop must wake a sleeper long before its deadline, on every kind of clock.
TEST(Clocks, StopWakesSleepersPromptly) {
  std::vector<std::pair<std::string, std::shared_ptr<TimeSource>>> clocks{
      {"system", systemClock()}, {"manual", std::make_shared<ManualClock>()}, {"scaled", std::make_shared<ScaledClock>(2.0)}};
  for (auto& [name, c] : clocks) {
    SCOPED_TRACE(name);
    Sleeper s(*c, 1h);
    if (auto* m = dynamic_cast<ManualClock*>(c.get())) {
      // The stop should hit a thread that is already sleeping, and the manual clock can confirm
      // that.
      ASSERT_TRUE(m->waitForSleepers(1));
    }
    EXPECT_FALSE(s.finishedWithin(20ms));
    // The request reaches sleepFor through the stop token that jthread hands to the lambda.
    s.thread.request_stop();
    ASSERT_TRUE(s.finishedWithin(5s));
    EXPECT_FALSE(s.result.get().first);

    std::stop_source stopped;
    stopped.request_stop();
    // Nobody advances the manual clock here, so a sleep that ignored the stopped token would block
    // the test for good.
    EXPECT_FALSE(c->sleepFor(1h, stopped.get_token())) << "already stopped";
    EXPECT_TRUE(c->sleepFor(0s, std::stop_token{}));
  }
}

// Captured by a timer callback: when the callback lets go of it, it asks the clock for a timer
// from another thread and records whether that came back, as a component that joins its own
// threads on the way out does.
class UsesTheClockWhenReleased {
 public:
  UsesTheClockWhenReleased(std::shared_ptr<TimeSource> clock, std::shared_ptr<std::promise<bool>> answered)
      : clock_(std::move(clock)), answered_(std::move(answered)) {}
  UsesTheClockWhenReleased(const UsesTheClockWhenReleased&) = delete;
  ~UsesTheClockWhenReleased() {
    auto asked = std::make_shared<std::promise<void>>();
    auto reply = asked->get_future();
    // Detached: while the clock stays locked it could not be joined here.
    std::thread([clock = clock_, asked] {
      (void)clock->after(1h, [] {});
      asked->set_value();
    }).detach();
    answered_->set_value(reply.wait_for(30s) == std::future_status::ready);
  }

 private:
  std::shared_ptr<TimeSource> clock_;
  std::shared_ptr<std::promise<bool>> answered_;
};

TEST(Clocks, ACallbacksCapturesAreReleasedWithoutTheClocksLockWhenItFiresOrIsCancelled) {
  std::vector<std::pair<std::string, std::shared_ptr<TimeSource>>> clocks{
      {"system", systemClock()}, {"manual", std::make_shared<ManualClock>()}};
  for (auto& [name, c] : clocks) {
    SCOPED_TRACE(name);
    auto answered = std::make_shared<std::promise<bool>>();
    auto result = answered->get_future();
    c->after(1ms, [held = std::make_shared<UsesTheClockWhenReleased>(c, answered)] {});
    if (auto* m = dynamic_cast<ManualClock*>(c.get())) m->advance(1ms);
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(result.get()) << "the clock was still locked while the callback's captures went";

    // The same for a timer cancelled before it fired.
    answered = std::make_shared<std::promise<bool>>();
    result = answered->get_future();
    Timer pending = c->after(1h, [held = std::make_shared<UsesTheClockWhenReleased>(c, answered)] {});
    ASSERT_TRUE(pending.cancel());
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(result.get()) << "the clock was still locked while the cancelled callback's captures went";
  }
}

TEST(SystemClock, SleepsAndFiresInRealTime) {
  auto c = systemClock();
  const auto t0 = c->steadyNow();
  EXPECT_TRUE(c->sleepFor(20ms, std::stop_token{}));
  EXPECT_GE(c->steadyNow() - t0, 20ms);

  std::promise<TimeSource::steady_time> fired;
  const auto armed = c->steadyNow();
  c->after(10ms, [&] { fired.set_value(c->steadyNow()); });
  bool cancelledFired = false;
  Timer never = c->after(1h, [&] { cancelledFired = true; });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_GE(f.get() - armed, 10ms);
  // Cancelling also keeps the callback, which refers to a local variable, from running after the
  // test has returned.
  EXPECT_TRUE(never.cancel());
  EXPECT_FALSE(cancelledFired);
}

TEST(ScaledClock, CompressesWaitsAndStretchesTime) {
  ScaledClock c(1000.0);
  const auto real0 = std::chrono::steady_clock::now();
  const auto scaled0 = c.steadyNow();
  EXPECT_TRUE(c.sleepFor(20s, std::stop_token{}));  // 20 ms real
  EXPECT_GE(c.steadyNow() - scaled0, 20s);
  // The bound is far above the expected 20 ms to tolerate a busy machine, yet below the 20 s an
  // uncompressed sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - real0, 10s);

  std::promise<void> fired;
  c.after(30s, [&] { fired.set_value(); });
  EXPECT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
}

TEST(DefaultClock, ReplacedAndRestored) {
  auto system = systemClock();
  EXPECT_EQ(clock(), system);
  auto manual = std::make_shared<ManualClock>();
  {
    ScopedDefaultClock scoped(manual);
    EXPECT_EQ(clock(), manual);
    // Setting null selects the system clock again, and the call returns the clock that was in
    // place before.
    EXPECT_EQ(setDefaultClock(nullptr), manual);
    EXPECT_EQ(clock(), system);
    // The manual clock goes back in so that the check after the scope proves the guard restored
    // the system clock.
    setDefaultClock(manual);
  }
  EXPECT_EQ(clock(), system);
}

}  // namespace
}  // namespace vn
