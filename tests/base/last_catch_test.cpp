// A body that throws on a long-lived thread, task or timer is logged where it is called and
// the thread goes on; without the last catch std::terminate ends the test binary.
#include "base/last_catch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"

namespace vn {
namespace {

using namespace std::chrono_literals;

// Counts calls and lets a test wait for the n-th.
class Calls {
 public:
  void add() {
    std::lock_guard lk(mu_);
    ++n_;
    cv_.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 30s, [&] { return n_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

TEST(LastCatchTest, AThrowingBodyIsLoggedAndReported) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* line;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("坏了"); }, "[程序] 测试 出错: 坏了"},
      {"anything else", [] { throw 7; }, "[程序] 测试 出错: 未知异常"},
  };
  for (const auto& c : cases) {
    log::ScopedCapture cap;
    EXPECT_FALSE(guarded("测试", c.body)) << c.name;
    EXPECT_TRUE(cap->contains(c.line)) << c.name;
  }
  EXPECT_TRUE(guarded("测试", [] {}));
}

TEST(LastCatchTest, AThrowingTaskIsSurvivedAndTheNextOneRuns) {
  log::ScopedCapture cap;
  Calls calls;
  runTask("坏任务", [&] {
    calls.add();
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(calls.waitFor(1));
  runTask("好任务", [&] { calls.add(); });
  ASSERT_TRUE(calls.waitFor(2));
  ASSERT_TRUE(waitForTasks(30s));
  EXPECT_TRUE(cap->contains("[程序] 坏任务 出错: boom"));
}

TEST(LastCatchTest, TheSystemClockKeepsFiringAfterATimerThrows) {
  log::ScopedCapture cap;
  Calls calls;
  auto clock = systemClock();
  clock->after(1ms, [&] {
    calls.add();
    throw std::logic_error("timer");
  });
  clock->after(20ms, [&] { calls.add(); });
  ASSERT_TRUE(calls.waitFor(2));
  EXPECT_TRUE(cap->contains("[程序] 定时回调 出错: timer"));
}

}  // namespace
}  // namespace vn
