#pragma once
// Pacing for what a flood of connections could otherwise make the gateway do thousands of
// times a second: retrying a failing accept, and writing the same warning.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace vn::intel {

// The pause before the next accept after one failed: doubling from `first` up to `most`, back
// to `first` once an accept succeeds.
class RetryDelay {
 public:
  RetryDelay(std::chrono::milliseconds first, std::chrono::milliseconds most) : first_(first), most_(most) {}

  std::chrono::milliseconds next() {
    const auto d = next_.value_or(first_);
    next_ = std::min(d * 2, most_);
    return d;
  }
  void reset() { next_.reset(); }

 private:
  const std::chrono::milliseconds first_, most_;
  std::optional<std::chrono::milliseconds> next_;
};

// A warning written at most once a minute; due() tells how many times it happened since it was
// last written (this time included), or nothing while it is to stay quiet.
class OccasionalLine {
 public:
  std::optional<size_t> due(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    ++times_;
    if (last_ && now - *last_ < std::chrono::minutes(1)) return std::nullopt;
    last_ = now;
    return std::exchange(times_, 0);
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  size_t times_ = 0;
};

}  // namespace vn::intel
