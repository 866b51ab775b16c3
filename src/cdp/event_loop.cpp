#include "cdp/event_loop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <cstdlib>
#include <utility>

#include "base/last_catch.h"
namespace vn::cdp {

EventLoop::EventLoop(std::chrono::milliseconds gather) : gather_(gather) {
  thread_ = std::thread([this] { run(); });
  threadId_ = thread_.get_id();
}

EventLoop::~EventLoop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  resume_.notify_all();
  io_.stop();
  thread_.join();
}

namespace {

// VN_CDP_GATHER_MS overrides the interval, so that benchmarks can weigh other choices.
std::chrono::milliseconds gatherIntervalFromEnvironment() {
  const char* text = std::getenv("VN_CDP_GATHER_MS");
  if (!text || !*text) return EventLoop::kGatherInterval;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  if (*end || ms < 0 || ms > 1000) return EventLoop::kGatherInterval;
  return std::chrono::milliseconds(ms);
}

}  // namespace

EventLoop& EventLoop::shared() {
  // Never destroyed: clients may still be closing while static objects are torn down.
  static EventLoop* loop = new EventLoop(gatherIntervalFromEnvironment());
  return *loop;
}

void EventLoop::holdPrompt() {
  if (prompt_.fetch_add(1) == 0) {
    firstHoldAt_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    kick();
  }
}

void EventLoop::releasePrompt() {
  released_.fetch_add(1, std::memory_order_relaxed);
  prompt_.fetch_sub(1);
}

void EventLoop::kick() {
  {
    std::lock_guard lock(mu_);
    kicked_ = true;
  }
  resume_.notify_one();
}

void EventLoop::run() {
  auto work = boost::asio::make_work_guard(io_);
  using Clock = std::chrono::steady_clock;
  for (;;) {
    // Blocks in the reactor until a socket, a timer or posted work needs the loop, then runs
    // everything else that is ready by now.
    const uint64_t releasedBefore = released_.load(std::memory_order_relaxed);
    guarded("DevTools 连接", [&] { io_.run_one(); });
    if (std::exchange(lookingForFollowUp_, false))
      followUpsQuick_ = prompt_.load() > 0 && Clock::time_point(Clock::duration(firstHoldAt_.load())) -
                                                       replyTurnEnded_ < kFollowUpSpin;
    guarded("DevTools 连接", [&] { io_.poll(); });
    if (released_.load(std::memory_order_relaxed) != releasedBefore) {
      // A caller just got its reply. One that works through commands one after another sends
      // the next within microseconds: a loop still awake takes it without a wake-up, which on
      // a busy machine costs far more than this wait. Only while callers are seen doing so.
      if (followUpsQuick_) {
        const auto until = Clock::now() + kFollowUpSpin;
        while (prompt_.load() == 0 && Clock::now() < until) {
        }
        if (prompt_.load() > 0) continue;
      }
      lookingForFollowUp_ = true;
      replyTurnEnded_ = Clock::now();
    }
    std::unique_lock lock(mu_);
    if (stopping_ || io_.stopped()) return;
    if (prompt_.load() == 0 && gather_.count() > 0)
      resume_.wait_for(lock, gather_, [&] { return kicked_ || stopping_ || prompt_.load() > 0; });
    kicked_ = false;
  }
}

}  // namespace vn::cdp
