#pragma once
// An account runner without browsers: it records every start and stop with the time of the
// given clock and keeps the states a real one would (a start makes the account "starting").
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "sessions/account_runner.h"

namespace vn::testsupport {

class RecordingRunner : public sessions::AccountRunner {
 public:
  struct Start {
    std::string id;
    sessions::StartMode mode;
    sessions::StartOrigin origin;
    TimeSource::steady_time at;
  };

  explicit RecordingRunner(std::shared_ptr<TimeSource> clock) : clock_(std::move(clock)) {}

  // The next starts of the id are refused with this message.
  void refuseStarts(const std::string& id, const std::string& message) {
    std::lock_guard lk(mu_);
    refusals_[id] = message;
  }
  // The next starts of the id are accepted, but the start fails at once (state "failed").
  void failAfterStart(const std::string& id) {
    std::lock_guard lk(mu_);
    failing_.insert(id);
  }
  void refuseStops(const std::string& id, const std::string& message) {
    std::lock_guard lk(mu_);
    stopRefusals_[id] = message;
  }
  void setState(const std::string& id, sessions::InstanceState state) {
    std::lock_guard lk(mu_);
    states_[id] = state;
  }

  std::vector<Start> starts() const {
    std::lock_guard lk(mu_);
    return starts_;
  }
  std::vector<std::string> startedIds() const {
    std::vector<std::string> ids;
    for (const auto& s : starts()) ids.push_back(s.id);
    return ids;
  }
  std::vector<std::string> stops() const {
    std::lock_guard lk(mu_);
    return stops_;
  }

  Result<void> start(const std::string& id, sessions::StartMode mode, sessions::StartOrigin origin) override {
    const auto at = clock_->steadyNow();
    std::lock_guard lk(mu_);
    starts_.push_back({id, mode, origin, at});
    if (auto it = refusals_.find(id); it != refusals_.end()) return fail(it->second);
    states_[id] = failing_.contains(id) ? sessions::InstanceState::Failed : sessions::InstanceState::Starting;
    return {};
  }
  Result<void> stop(const std::string& id) override {
    std::lock_guard lk(mu_);
    stops_.push_back(id);
    states_.erase(id);
    if (auto it = stopRefusals_.find(id); it != stopRefusals_.end()) return fail(it->second);
    return {};
  }
  bool running(const std::string& id) const override {
    auto s = stateOf(id);
    return s == sessions::InstanceState::Starting || s == sessions::InstanceState::Online;
  }
  std::optional<sessions::InstanceState> stateOf(const std::string& id) const override {
    std::lock_guard lk(mu_);
    auto it = states_.find(id);
    if (it == states_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::shared_ptr<TimeSource> clock_;
  mutable std::mutex mu_;
  std::vector<Start> starts_;
  std::vector<std::string> stops_;
  std::unordered_map<std::string, sessions::InstanceState> states_;
  std::unordered_map<std::string, std::string> refusals_;
  std::unordered_map<std::string, std::string> stopRefusals_;
  std::set<std::string> failing_;
};

}  // namespace vn::testsupport
