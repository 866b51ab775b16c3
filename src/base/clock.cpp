#include "base/clock.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/last_catch.h"

namespace vn {

namespace {

using duration = TimeSource::duration;
using steady_time = TimeSource::steady_time;

// Longer waits are cut to this so deadline arithmetic cannot overflow.
constexpr duration kLongestWait = std::chrono::hours(24 * 365 * 100);

// Cuts only the upper end; zero and negative waits pass through for the callers to handle.
duration clampWait(duration d) { return std::min(d, kLongestWait); }

// Runs a due timer's callback and lets go of it, to be called without the clock's lock: what
// the callback captured may be the last owner of something whose end needs the clock (a
// timer to cancel, the time to read, a thread that reads it).
void runAndRelease(std::function<void()>& due) {
  std::function<void()> fn;
  fn.swap(due);
  // The clock must keep serving the other timers.
  guarded("定时回调", fn);
}

// Pending timers in deadline order (ties in arming order). Not locked: its owner locks.
class TimerBook {
 public:
  uint64_t add(steady_time deadline, std::function<void()> fn) {
    uint64_t id = ++lastId_;
    byDeadline_.emplace(Key{deadline, id}, std::move(fn));
    deadlineOf_.emplace(id, deadline);
    return id;
  }

  // The pending timer's callback, for the caller to let go of once it has unlocked; none when
  // the timer is not pending.
  std::optional<std::function<void()>> cancel(uint64_t id) {
    auto it = deadlineOf_.find(id);
    if (it == deadlineOf_.end()) return std::nullopt;
    auto node = byDeadline_.extract(Key{it->second, id});
    deadlineOf_.erase(it);
    return std::move(node.mapped());
  }

  bool empty() const { return byDeadline_.empty(); }
  size_t size() const { return byDeadline_.size(); }
  // The book must not be empty.
  steady_time nextDeadline() const { return byDeadline_.begin()->first.first; }

  // Removes and returns the earliest timer when its deadline is not after `upTo`.
  std::optional<std::pair<steady_time, std::function<void()>>> popDue(steady_time upTo) {
    if (byDeadline_.empty() || byDeadline_.begin()->first.first > upTo) return std::nullopt;
    // Extracting the node lets the callback be moved out instead of copied; the id is then erased
    // from the second map to keep both in step.
    auto node = byDeadline_.extract(byDeadline_.begin());
    deadlineOf_.erase(node.key().second);
    return std::pair{node.key().first, std::move(node.mapped())};
  }

 private:
  using Key = std::pair<steady_time, uint64_t>;
  std::map<Key, std::function<void()>> byDeadline_;
  // Leads from an id to the full key, so cancel need not search the ordered map.
  std::unordered_map<uint64_t, steady_time> deadlineOf_;
  uint64_t lastId_ = 0;
};

class SystemClock final : public TimeSource {
 public:
  system_time now() override { return std::chrono::system_clock::now(); }
  steady_time steadyNow() override { return std::chrono::steady_clock::now(); }

  bool sleepFor(duration d, std::stop_token st) override {
    if (st.stop_requested()) return false;
    if (d <= duration::zero()) return true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so a spurious wakeup goes back to waiting; only the timeout
    // or a stop request ends the sleep.
    cv.wait_for(lock, st, clampWait(d), [] { return false; });
    return !st.stop_requested();
  }

  Timer after(duration d, std::function<void()> fn) override {
    std::lock_guard lock(state_->mu);
    uint64_t id = state_->book.add(steadyNow() + clampWait(d), std::move(fn));
    if (!state_->threadStarted) {
      // The thread holds its own reference to the state, which therefore outlives the clock
      // object. It blocks on mu until this call returns.
      std::thread([s = state_] { s->run(); }).detach();
      state_->threadStarted = true;
    }
    // The new timer may be due before the one the thread is waiting for, so the thread must look
    // again.
    state_->cv.notify_one();
    return Timer(state_, id);
  }

 private:
  struct State final : detail::TimerOwner {
    std::mutex mu;
    std::condition_variable cv;
    TimerBook book;
    bool threadStarted = false;

    bool cancelTimer(uint64_t id) override {
      std::optional<std::function<void()>> cancelled;  // let go of after the lock
      std::lock_guard lock(mu);
      cancelled = book.cancel(id);
      return cancelled.has_value();
    }

    [[noreturn]] void run() {
      std::unique_lock lock(mu);
      for (;;) {
        if (book.empty()) {
          cv.wait(lock);
          continue;
        }
        if (auto due = book.popDue(std::chrono::steady_clock::now())) {
          lock.unlock();
          runAndRelease(due->second);
          lock.lock();
          continue;
        }
        cv.wait_until(lock, book.nextDeadline());
      }
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct DefaultClock {
  std::mutex mu;
  std::shared_ptr<TimeSource> clock;
};

DefaultClock& defaultClock() {
  static auto* d = new DefaultClock{{}, systemClock()};
  return *d;
}

}  // namespace

// The weak reference makes this return false once the clock's state is gone.
bool Timer::cancel() {
  auto owner = owner_.lock();
  return owner && owner->cancelTimer(id_);
}

int64_t TimeSource::nowUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

// A deadline already past gives a zero or negative wait, which returns at once: true, or false
// when a stop was requested.
bool TimeSource::waitUntil(steady_time deadline, std::stop_token st) {
  return sleepFor(deadline - steadyNow(), std::move(st));
}

std::shared_ptr<TimeSource> systemClock() {
  // Never destroyed: its detached timer thread and late callers at exit keep using it.
  static auto* c = new std::shared_ptr<TimeSource>(std::make_shared<SystemClock>());
  return *c;
}

std::shared_ptr<TimeSource> clock() {
  auto& d = defaultClock();
  std::lock_guard lock(d.mu);
  return d.clock;
}

// Null selects the system clock. After the swap c holds the previous default, which the caller can
// later put back. Code that already holds the old clock keeps using it.
std::shared_ptr<TimeSource> setDefaultClock(std::shared_ptr<TimeSource> c) {
  if (!c) c = systemClock();
  auto& d = defaultClock();
  std::lock_guard lock(d.mu);
  std::swap(d.clock, c);
  return c;
}

// ---- ManualClock ----

struct ManualClock::State final : detail::TimerOwner {
  std::mutex mu;
  std::condition_variable_any cv;  // time moved, a sleeper came or went, a timer was armed
  system_time systemStart;
  steady_time steadyStart = std::chrono::steady_clock::now();
  // The only thing that moves: both now() and steadyNow() are their start plus this, and advance
  // alone changes it.
  duration elapsed{0};
  TimerBook book;
  size_t sleepers = 0;

  bool cancelTimer(uint64_t id) override {
    std::optional<std::function<void()>> cancelled;  // let go of after the lock
    std::lock_guard lock(mu);
    cancelled = book.cancel(id);
    if (cancelled) cv.notify_all();
    return cancelled.has_value();
  }
};

ManualClock::ManualClock(system_time start) : state_(std::make_shared<State>()) {
  state_->systemStart = start;
}

ManualClock::~ManualClock() = default;

TimeSource::system_time ManualClock::now() {
  std::lock_guard lock(state_->mu);
  return state_->systemStart + std::chrono::duration_cast<system_time::duration>(state_->elapsed);
}

TimeSource::steady_time ManualClock::steadyNow() {
  std::lock_guard lock(state_->mu);
  return state_->steadyStart + state_->elapsed;
}

bool ManualClock::sleepFor(duration d, std::stop_token st) {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  if (st.stop_requested()) return false;
  if (d <= duration::zero()) return true;
  const duration wakeAt = s.elapsed + clampWait(d);
  // Counted and announced before waiting, so that waitForSleepers can tell when it is time to
  // advance.
  ++s.sleepers;
  s.cv.notify_all();
  // wakeAt is a fixed point, so advances add up: a sleep of 10 s ends after steps of 4 s and 6 s.
  s.cv.wait(lock, st, [&] { return s.elapsed >= wakeAt; });
  --s.sleepers;
  s.cv.notify_all();
  return !st.stop_requested();
}

Timer ManualClock::after(duration d, std::function<void()> fn) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  // A negative delay counts as zero. Even then the callback does not run here but in the next
  // advance, for which advance(0) is enough.
  uint64_t id = s.book.add(s.steadyStart + s.elapsed + std::max(clampWait(d), duration::zero()), std::move(fn));
  s.cv.notify_all();
  return Timer(state_, id);
}

void ManualClock::advance(duration d) {
  assert(d >= duration::zero());
  State& s = *state_;
  std::unique_lock lock(s.mu);
  const duration target = s.elapsed + clampWait(d);
  while (auto due = s.book.popDue(s.steadyStart + target)) {
    s.elapsed = std::max(s.elapsed, due->first - s.steadyStart);
    s.cv.notify_all();
    lock.unlock();
    runAndRelease(due->second);
    lock.lock();
  }
  s.elapsed = std::max(s.elapsed, target);
  s.cv.notify_all();
}

size_t ManualClock::pendingSleepers() {
  std::lock_guard lock(state_->mu);
  return state_->sleepers;
}

size_t ManualClock::pendingTimers() {
  std::lock_guard lock(state_->mu);
  return state_->book.size();
}

// The timeout is real time, so a test cannot hang on a sleeper that never comes; false means it
// ran out.
bool ManualClock::waitForSleepers(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->sleepers >= n; });
}

bool ManualClock::waitForTimers(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->book.size() >= n; });
}

// ---- ScaledClock ----

ScaledClock::ScaledClock(double factor)
    : factor_(factor), systemBase_(std::chrono::system_clock::now()), steadyBase_(std::chrono::steady_clock::now()) {
  // toReal divides by the factor, so zero is ruled out, and a negative one would run time
  // backwards.
  assert(factor > 0);
}

namespace {
// d times factor, held inside the longest wait so the result stays representable.
template <class D>
D scaled(D d, double factor) {
  // Expressed in ticks of D, because the system and steady clocks may count in different units.
  const double limit = static_cast<double>(std::chrono::duration_cast<D>(kLongestWait).count());
  const double v = std::clamp(static_cast<double>(d.count()) * factor, -limit, limit);
  // Clamping has to come before this: rounding a double too large for the integer type gives no
  // usable value.
  return D(static_cast<typename D::rep>(std::llround(v)));
}
}  // namespace

TimeSource::system_time ScaledClock::now() {
  // With a factor of 60, one real second after construction reads as one minute past the base.
  return systemBase_ + scaled(std::chrono::system_clock::now() - systemBase_, factor_);
}

TimeSource::steady_time ScaledClock::steadyNow() {
  return steadyBase_ + scaled(std::chrono::steady_clock::now() - steadyBase_, factor_);
}

// The opposite direction to now(): with a factor of 60, a wait of one minute takes one real
// second.
TimeSource::duration ScaledClock::toReal(duration d) const { return scaled(d, 1.0 / factor_); }

bool ScaledClock::sleepFor(duration d, std::stop_token st) { return systemClock()->sleepFor(toReal(d), std::move(st)); }

Timer ScaledClock::after(duration d, std::function<void()> fn) {
  return systemClock()->after(toReal(d), std::move(fn));
}

}  // namespace vn
