#pragma once
// The loop behind the link watch: one tick every period of the given clock until stopped.
// The tick itself (which accounts went silent) is the session service's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"

namespace vn::sessions {

class LinkWatch {
 public:
  using Tick = std::function<void(std::chrono::system_clock::time_point now)>;

  // Starts ticking at once: the first tick comes one period from now, then one every period
  // on the clock, however long the thread takes to start or a pass takes to run.
  LinkWatch(std::shared_ptr<TimeSource> clock, TimeSource::duration period, Tick tick);
  // Stops the loop and waits for it, unless called from inside a tick.
  ~LinkWatch();
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // Ticks completed so far.
  uint64_t ticks() const { return ticks_->load(); }

 private:
  std::shared_ptr<std::atomic<uint64_t>> ticks_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::jthread loop_;
};

}  // namespace vn::sessions
