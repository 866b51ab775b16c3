/*
 * Pushes numbered or lettered events through handler queues that share a worker pool, and compares
 * what the handlers saw with what was pushed. Within one queue, delivery is serial and in order
 * even if the handler throws; between queues, a stuck handler must not starve the others. A full
 * queue refuses new events, counts them and logs the backlog. Latches hold handlers at known
 * points, so the results don't depend on timing.
 */
#include "cdp/handler_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <vector>

#include "base/log.h"
#include "cdp/seen_texts.h"

namespace vn::cdp {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const std::string> text(int n) { return std::make_shared<const std::string>(std::to_string(n)); }

std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(HandlerQueue, DeliversInArrivalOrderOneAtATimeAndSurvivesThrowingHandlers) {
  Seen seen;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  EventPool pool(4);  // after what the handler touches: its workers are joined first
  auto queue = std::make_shared<HandlerQueue>(pool, "Test.event", [&](std::string_view params) {
    // fetch_add returns the earlier count, so anything but 0 means another call was still inside
    // the handler.
    if (running.fetch_add(1) != 0) overlapped = true;
    seen.add(params);
    running.fetch_sub(1);
    // Throws for 0, 7, 14 and so on, after the text is recorded and the counter restored, so a
    // fault that stops the queue shows up as missing items.
    if (std::stoi(std::string(params)) % 7 == 0) throw std::runtime_error("handler fault");
  }, HandlerQueue::Limits{});
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue->push(text(i)));
  ASSERT_TRUE(seen.waitFor(1000));
  EXPECT_EQ(seen.items(), numbers(0, 1000));
  EXPECT_FALSE(overlapped);
}

TEST(HandlerQueue, SlowHandlerDoesNotHoldUpOtherSubscriptions) {
  std::latch release(1);
  Seen slowSeen, fastSeen;
  EventPool pool(2);
  auto slow = std::make_shared<HandlerQueue>(pool, "Slow.event", [&](std::string_view p) {
    // Occupies one of the two workers until released. If the backlog could take the second one
    // too, the fast queue would get nothing.
    release.wait();
    slowSeen.add(p);
  }, HandlerQueue::Limits{});
  auto fast = std::make_shared<HandlerQueue>(pool, "Fast.event", [&](std::string_view p) { fastSeen.add(p); },
                                             HandlerQueue::Limits{});
  // The slow subscription has plenty queued before the fast one gets anything.
  for (int i = 0; i < 100; ++i) slow->push(text(i));
  for (int i = 0; i < 100; ++i) fast->push(text(i));
  EXPECT_TRUE(fastSeen.waitFor(100));
  EXPECT_TRUE(slowSeen.items().empty());
  release.count_down();
  ASSERT_TRUE(slowSeen.waitFor(100));
  EXPECT_EQ(slowSeen.items(), numbers(0, 100));
}

TEST(HandlerQueue, FullQueueDropsNewEventsAndSaysSo) {
  struct Bound {
    HandlerQueue::Limits limits;
    size_t eventSize;
    int accepted;  // of the 10 pushed while the handler is stuck
  };
  // The handler already holds "first", which takes none of the three event places, so 3 of 10 fit.
  // With 25 bytes and 10-byte events, two make 20 and a third would make 30, so 2 fit.
  const std::vector<Bound> bounds = {
      {{.events = 3, .bytes = 1 << 20}, 1, 3},
      {{.events = 100, .bytes = 25}, 10, 2},
  };
  for (const auto& b : bounds) {
    log::ScopedCapture capture;
    std::latch entered(1), release(1);
    Seen seen;
    EventPool pool(1);
    auto queue = std::make_shared<HandlerQueue>(pool, "Busy.event", [&](std::string_view p) {
      if (p == "first") {
        entered.count_down();
        release.wait();
      }
      seen.add(p);
    }, b.limits);
    ASSERT_TRUE(queue->push(std::make_shared<const std::string>("first")));
    // Until the handler has taken "first", that event could still be waiting in the queue and use
    // up room meant for the ten below.
    entered.wait();
    int accepted = 0;
    std::vector<std::string> expected = {"first"};
    for (int i = 0; i < 10; ++i) {
      std::string event(b.eventSize, static_cast<char>('a' + i));
      if (queue->push(std::make_shared<const std::string>(event))) {
        ++accepted;
        expected.push_back(event);
      }
    }
    EXPECT_EQ(accepted, b.accepted);
    EXPECT_EQ(queue->dropped(), static_cast<size_t>(10 - b.accepted));
    release.count_down();
    ASSERT_TRUE(seen.waitFor(expected.size()));
    EXPECT_EQ(seen.items(), expected);
    // Seven or eight events were dropped, yet the backlog is logged once.
    EXPECT_EQ(capture->count("[Chrome] 事件 Busy.event 处理积压"), 1u);
  }
}

}  // namespace
}  // namespace vn::cdp
