#pragma once
// The deadline and cancellation that a caller hands down to a blocking operation (a DevTools
// command, a page evaluation). A default Context never ends. Copies share the stop token, so
// one stop_source can cancel every operation started under it.
#include <chrono>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace vn {

// Reported by an operation whose context ended before it completed.
extern const Error ErrDeadlineExceeded;  // "操作超时"
extern const Error ErrCanceled;          // "操作已取消"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;

  static Context withTimeout(Clock::duration timeout) { return Context().timeout(timeout); }
  static Context withDeadline(Clock::time_point deadline) { return Context().until(deadline); }
  static Context withStop(std::stop_token stop) {
    Context c;
    c.stop_ = std::move(stop);
    return c;
  }

  // The same context, ending no later than the given time.
  Context until(Clock::time_point deadline) const {
    Context c = *this;
    if (!c.deadline_ || deadline < *c.deadline_) c.deadline_ = deadline;
    return c;
  }
  Context timeout(Clock::duration timeout) const { return until(Clock::now() + timeout); }

  const std::optional<Clock::time_point>& deadline() const { return deadline_; }
  const std::stop_token& stopToken() const { return stop_; }

  bool done() const { return !err().empty(); }
  // ErrCanceled once stopped (cancellation wins over an expired deadline), ErrDeadlineExceeded
  // once past the deadline, else an empty Error.
  Error err() const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::stop_token stop_;
};

}  // namespace vn
