#pragma once
// The daily schedule: every 30 seconds it looks at the enabled periods of every account and
// acts on their edges, starting an account at a period's start time and stopping it at its stop
// time, once per account, day and time of day. It does not hold accounts inside their periods:
// an account the user stops mid-period stays stopped until the next start edge.
//
// An account whose credential has less than a day left is not started: the game would refuse
// it, as the user's own batch start knows.
//
// Listens to the accounts component: saved settings re-arm the account, so an edge whose
// two-minute window is open right now fires again under the new settings.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "accounts/account_lookup.h"
#include "accounts/listener.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/listeners.h"
#include "batch/staggered_start.h"
#include "scheduler/daily_guard.h"
#include "scheduler/listener.h"
#include "sessions/account_runner.h"

namespace vn::scheduler {

inline constexpr std::chrono::seconds kTickPeriod{30};
// A start edge passes over an account whose credential expires sooner than this.
inline constexpr std::chrono::hours kCredentialMargin{24};

class Scheduler final : public accounts::AccountsListener {
 public:
  struct Needs {
    std::shared_ptr<const accounts::AccountLookup> accounts;
    // Stops (which also void a waiting re-login).
    std::shared_ptr<sessions::AccountRunner> runner;
    // Starts, one after another, as each account's settings ask (headless or with a window).
    std::shared_ptr<batch::StaggeredStart> starter;
    // Optional: the edge lines also go into the account's task log.
    std::shared_ptr<accounts::TaskLogs> logs;
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  explicit Scheduler(Needs needs);
  // Stops the loop and waits for a pass in progress.
  ~Scheduler() override;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the loop; its first pass runs one period from now. Edges whose window has already
  // passed are not made up.
  void start();
  // Ends the loop, waiting for a pass in progress; from then on passes do nothing (the program
  // is ending or an installer is about to run). Idempotent.
  void stop();

  // One pass at the given (wall-clock) time.
  void tick(std::chrono::system_clock::time_point now);
  // Forgets the account's marks: its edges fire again while their windows are open.
  void rearm(const std::string& id);
  // Passes of the loop completed so far.
  uint64_t passes() const { return passes_.load(); }
  void addListener(const std::shared_ptr<ScheduleListener>& listener) { listeners_.add(listener); }

  // AccountsListener
  void settingsSaved(const std::string& id, const accounts::Settings&) override { rearm(id); }

 private:
  void loop(std::stop_token stop);
  void edgeLine(const std::string& id, const std::string& label, const std::string& at, std::string_view action) const;
  // Why the account may not start now; empty when it may.
  static std::string startRefusal(const account::Account& account, std::chrono::system_clock::time_point now);

  const Needs needs_;
  DailyGuard starts_;
  DailyGuard stops_;
  std::atomic<uint64_t> passes_{0};
  std::atomic<bool> stopped_{false};
  Listeners<ScheduleListener> listeners_;
  // Last: stopped and joined before the members a pass uses go away.
  std::jthread loop_;
};

}  // namespace vn::scheduler
