#pragma once
// A coordinator over fake pages on a manual clock, driven step by step from the test thread:
// each step moves the clock one tick on, runs the tick and takes in the answers of the
// windows it handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"
#include "support/wait_until.h"
#include "warzone/coordinator.h"
#include "warzone/fake_pages.h"

namespace vn::warzone::testing {

using namespace std::chrono_literals;

class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock, .uniform = [this] {
                                                               return jitter;
                                                             }});
  }
  void TearDown() override {
    coord.reset();
    EXPECT_TRUE(waitForTasks(30s));
  }

  // A "start" request of windows given as {x, y} pairs.
  static json startRequest(const std::string& id, const std::vector<std::pair<int, int>>& windows, int gapMs = 100,
                           int k = 17) {
    json wins = json::array();
    for (auto [x, y] : windows) wins.push_back({{"x", x}, {"y", y}});
    return {{"id", id}, {"action", "start"}, {"k", k}, {"gapMs", gapMs}, {"windows", wins}};
  }
  static std::vector<std::pair<int, int>> row(int n) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(i, 0);
    return out;
  }

  size_t busyEngines() const {
    const Job* job = coord->active();
    if (!job) return 0;
    return std::ranges::count_if(job->engines, [](const auto& e) { return e->busy; });
  }

  // Takes in the answers of every window in flight.
  void settle() {
    const size_t busy = busyEngines();
    ASSERT_TRUE(testsupport::waitUntil([&] { return coord->queuedCompletions() >= busy; }, 30s));
    coord->takeInCompletions();
  }

  void step() {
    clock->advance(kTickPeriod);
    coord->tick();
    settle();
  }

  // Steps up to and including the next tick that collects the outboxes.
  void collect() {
    do step();
    while (coord->ticks() % 4 != 0);
  }

  // Steps until no job runs or waits; false when that takes more than maxSteps.
  bool runToEnd(int maxSteps = 2000) {
    for (int i = 0; i < maxSteps; ++i) {
      if (!coord->active() && coord->queued().empty()) return true;
      step();
    }
    return false;
  }

  size_t logged(std::string_view text) const { return logs->count(text); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakePages> pages = std::make_shared<FakePages>();
  double jitter = 0.5;  // the pacing pause is then exactly the gap
  log::ScopedCapture logs;
  std::unique_ptr<Coordinator> coord;
};

}  // namespace vn::warzone::testing
