#pragma once
// When an alert becomes a notice: at most one notice about an account in ten minutes (a
// re-login that fails every few minutes must not nag), and alerts that come within a couple
// of seconds of each other go out together, one notice per kind. What a notice reaches (the
// page, the notification-area icon) is the receiver's business.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/alert.h"
#include "base/clock.h"

namespace vn::alerts {

inline constexpr std::chrono::minutes kAccountQuiet{10};
inline constexpr std::chrono::seconds kGroupWindow{2};

// Made with std::make_shared: the grouping timer holds it weakly.
class Alerts : public std::enable_shared_from_this<Alerts> {
 public:
  // Called on the clock's timer thread, one notice after another; must not block.
  using Tell = std::function<void(const Notice&)>;

  Alerts(std::shared_ptr<TimeSource> clock, Tell tell);
  Alerts(const Alerts&) = delete;
  Alerts& operator=(const Alerts&) = delete;

  // Takes an alert from any thread. One about an account that had a notice less than
  // kAccountQuiet ago is only logged; the others go out kGroupWindow after the first of them.
  void report(Alert alert);

 private:
  void flush();

  const std::shared_ptr<TimeSource> clock_;
  const Tell tell_;
  std::mutex mu_;                                                      // guards the fields below
  std::unordered_map<std::string, TimeSource::steady_time> lastTold_;  // by account id
  std::vector<Alert> pending_;
  bool flushArmed_ = false;
};

}  // namespace vn::alerts
