#pragma once
// The one seam through which the program reads the time and waits. Everything that waits
// seconds or minutes (scene waits, link and scheduler ticks, re-login timers, capture waits)
// asks a TimeSource, so tests can drive those waits with a ManualClock (or compress them with a
// ScaledClock) while production keeps the real durations.
//
// (vn::Clock in base/time.h already names std::chrono::system_clock, hence TimeSource.)
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace vn {

namespace detail {
// Owner of pending timers; a Timer handle refers to it without keeping it alive.
class TimerOwner {
 public:
  virtual ~TimerOwner() = default;
  virtual bool cancelTimer(uint64_t id) = 0;
};
}  // namespace detail

// Handle of a one-shot timer. Dropping the handle does not cancel the timer.
class Timer {
 public:
  Timer() = default;
  Timer(std::weak_ptr<detail::TimerOwner> owner, uint64_t id) : owner_(std::move(owner)), id_(id) {}
  // True when the timer was still pending and now never fires; false when it already fired
  // (or is firing), was cancelled before, or the handle is empty.
  bool cancel();

 private:
  std::weak_ptr<detail::TimerOwner> owner_;
  uint64_t id_ = 0;
};

class TimeSource {
 public:
  using duration = std::chrono::nanoseconds;
  using system_time = std::chrono::system_clock::time_point;
  using steady_time = std::chrono::steady_clock::time_point;

  virtual ~TimeSource() = default;

  // Wall-clock time (stored records, log texts, times of day).
  virtual system_time now() = 0;
  // Monotonic time for deadlines.
  virtual steady_time steadyNow() = 0;
  // Blocks for d of this clock's time. Returns false as soon as st is stopped (also when it
  // was stopped before the call), true when the time has passed.
  virtual bool sleepFor(duration d, std::stop_token st) = 0;
  // Runs fn once, d from now, on the clock's timer thread (ManualClock: inside advance()).
  // Callbacks run one after another, so one that has slow work must hand it to a task of its
  // own. An exception thrown by fn is logged and goes no further.
  virtual Timer after(duration d, std::function<void()> fn) = 0;

  // Unix milliseconds of now().
  int64_t nowUnixMs();
  // sleepFor up to a steady deadline of this clock.
  bool waitUntil(steady_time deadline, std::stop_token st);
};

// The real time. Immortal: its timer thread lives as long as the process.
std::shared_ptr<TimeSource> systemClock();

// The process-wide clock that components use unless one is injected. Thread-safe.
std::shared_ptr<TimeSource> clock();
// Replaces the process-wide clock (nullptr restores the system clock); returns the old one.
std::shared_ptr<TimeSource> setDefaultClock(std::shared_ptr<TimeSource> c);

// Installs a clock as the process-wide one for the guard's lifetime.
class ScopedDefaultClock {
 public:
  explicit ScopedDefaultClock(std::shared_ptr<TimeSource> c) : previous_(setDefaultClock(std::move(c))) {}
  ~ScopedDefaultClock() { setDefaultClock(std::move(previous_)); }
  ScopedDefaultClock(const ScopedDefaultClock&) = delete;
  ScopedDefaultClock& operator=(const ScopedDefaultClock&) = delete;

 private:
  std::shared_ptr<TimeSource> previous_;
};

// Time that moves only when a test says so. advance() moves both time lines together, firing
// due timers in deadline order (time stands at each timer's deadline while its callback runs,
// so timers a callback arms inside the advanced span fire too) and waking sleepers whose
// deadline has been reached.
class ManualClock : public TimeSource {
 public:
  explicit ManualClock(system_time start = std::chrono::system_clock::now());
  ~ManualClock() override;

  system_time now() override;
  steady_time steadyNow() override;
  bool sleepFor(duration d, std::stop_token st) override;
  Timer after(duration d, std::function<void()> fn) override;

  // Runs on the calling thread; d must not be negative.
  void advance(duration d);

  size_t pendingSleepers();
  size_t pendingTimers();
  // Wait (in real time, at most timeout) until at least n threads sleep on this clock / at
  // least n timers are pending. False on timeout. Lets a test advance only once the code under
  // test is really waiting.
  bool waitForSleepers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForTimers(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Real time running factor times faster: a 90-second wait takes 90/factor real seconds and
// now() moves factor seconds per real second from the moment of construction. For end-to-end
// runs against real browsers, where stepping time by hand is awkward.
class ScaledClock : public TimeSource {
 public:
  explicit ScaledClock(double factor);

  system_time now() override;
  steady_time steadyNow() override;
  bool sleepFor(duration d, std::stop_token st) override;
  Timer after(duration d, std::function<void()> fn) override;

 private:
  duration toReal(duration d) const;
  double factor_;
  system_time systemBase_;
  steady_time steadyBase_;
};

}  // namespace vn
