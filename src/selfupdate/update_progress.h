#pragma once
// Download progress as the page receives it ("vn:update-progress"), and the writer that
// reports it while an installer streams to disk: the first piece always, then at most about
// three times a second.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"

namespace vn::selfupdate {

struct UpdateProgress {
  std::string phase;  // "downloading", "verifying", "done"
  int64_t downloaded = 0;
  int64_t total = 0;  // 0 or less: unknown

  // 0 when the total is unknown, else downloaded × 100 ÷ total, at most 100.
  int percent() const;
  nlohmann::ordered_json toJson() const;
};

using ProgressSink = std::function<void(const UpdateProgress&)>;

class ProgressCounter {
 public:
  static constexpr std::chrono::nanoseconds kMinGap{300'000'000};

  ProgressCounter(int64_t total, ProgressSink report, std::shared_ptr<TimeSource> clock = vn::clock())
      : total_(total), report_(std::move(report)), clock_(std::move(clock)) {}

  // Counts bytes that were written; reports when the last report is old enough.
  void add(size_t bytes);
  int64_t done() const { return done_; }

 private:
  int64_t total_;
  int64_t done_ = 0;
  std::optional<TimeSource::steady_time> last_;
  ProgressSink report_;
  std::shared_ptr<TimeSource> clock_;
};

}  // namespace vn::selfupdate
