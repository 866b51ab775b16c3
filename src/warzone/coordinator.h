#pragma once
// The warzone search coordinator. A page's own task engine leaves scan jobs in its outbox;
// once a second the coordinator collects them from every online page, keeps one job running
// and up to four waiting, chooses the job's engines among the online accounts that offer
// themselves as search nodes (each asked whether it can scan the zone now), hands the job's
// windows to them one at a time with a paced gap, retries failed windows, retires engines that
// keep failing, and writes the status and the results back into the requesting page.
//
// Every job and engine record belongs to the coordinator's one task (the loop started by
// start(), or whoever calls tick() and takeInCompletions() when the loop is not started, as the
// unit tests do). Only the page evaluations of the outbox collection and the window queries
// run elsewhere, on the coordinator's own workers; the window queries hand their answers back
// through the inbox. At rest (no job running or waiting) the coordinator holds no thread of
// its own: ticks come from the clock's timer, the loop runs only while it has something to
// do, and the workers only while they have evaluations.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "warzone/inbox.h"
#include "warzone/page.h"
#include "warzone/records.h"
#include "warzone/workers.h"

namespace vn::warzone {

inline constexpr std::chrono::milliseconds kTickPeriod{250};
inline constexpr size_t kMaxQueued = 4;
inline constexpr size_t kMaxEngines = 8;
inline constexpr int kMaxTries = 3;
inline constexpr int kEngineFailLimit = 5;
inline constexpr size_t kResultBatch = 20;
inline constexpr std::chrono::milliseconds kMinGap{100};
inline constexpr std::chrono::milliseconds kMaxGap{5000};
inline constexpr std::chrono::seconds kPageSilenceLimit{60};
inline constexpr unsigned kPageWorkers = 2 * kMaxEngines;

// The remark of a waiting job: "引擎池正忙（前面 N 个）", N counting the running job and the
// waiting jobs ahead of it.
std::string queueBusyWhy(size_t ahead);

class Coordinator {
 public:
  struct Needs {
    std::shared_ptr<Pages> pages;
    std::shared_ptr<TimeSource> clock = vn::clock();
    // Uniform in [0, 1): the pacing jitter. Default: a seeded generator.
    std::function<double()> uniform = {};
    // How long a collection waits for the pages' outboxes (each page read has its own 3 s
    // limit; this margin keeps a page that ignores it from holding the coordinator). What
    // arrives later is taken at the next collection.
    std::chrono::milliseconds outboxWaitLimit{5000};
  };

  explicit Coordinator(Needs needs);
  // Stops the loop; window tasks still running finish on their own and their answers are lost.
  ~Coordinator();
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  // Starts the ticks: one every 250 ms of the clock, run by the loop (on a thread of its own
  // while a job runs or waits, or a collection is due), the answers of window queries in
  // between.
  void start();
  // Ends the ticks and the loop, and waits for the step in progress.
  void stop();

  // ---- The loop's steps, for tests and benchmarks that drive the coordinator themselves ----
  // One tick: the outboxes every fourth tick, a waiting job started when none runs, the active
  // job advanced.
  void tick();
  // Takes in the answers of window tasks that have arrived; returns how many.
  size_t takeInCompletions();
  // Answers waiting to be taken in.
  size_t queuedCompletions() const { return inbox_->queued(); }

  // What a test may look at between steps.
  const Job* active() const { return active_ ? active_.get() : nullptr; }
  const std::deque<std::unique_ptr<Job>>& queued() const { return queued_; }
  uint64_t ticks() const { return tickN_.load(); }
  // Threads the coordinator runs now (its loop and its workers).
  size_t threads() const;

 private:
  static Needs withDefaults(Needs needs);
  struct Ticker;
  // A tick of the clock's timer: due for the loop, or (at rest, between collections) only
  // counted.
  void onTimer();
  // Under the ticker's lock: the next tick on the fixed cadence (lateness does not add up, and
  // ticks that fell due meanwhile collapse into one).
  void armTimer();
  // Starts the loop unless it runs.
  void wakeLoop();
  // Runs until the inbox is closed, or is empty while no job runs or waits.
  void loop();
  bool atRest() const { return !active_ && queued_.empty(); }

  // Jobs and their queue.
  struct OutboxRound;
  void drainRequests();
  // Hands on the round's readings as they arrive; false when giveUpAt came first.
  bool takeReadings(OutboxRound& round, std::chrono::steady_clock::time_point giveUpAt);
  void handleReq(const Target& target, Request req);
  void stopJob(const std::string& requester, const std::string& id, const std::string& why);
  void dropJobsFrom(const std::string& requester);
  void startQueued();
  void startJob(std::unique_ptr<Job> job);
  std::vector<std::shared_ptr<Engine>> selectEngines(const Job& job);
  void pushStatus(Job& job);
  bool pushStatusRaw(const std::string& requester, const Status& status);
  Status statusOf(const Job& job) const;

  // The active job's windows.
  void pumpActive();
  void dispatch(Job& job, SteadyTime now);
  void runWindow(const Job& job, const std::shared_ptr<Engine>& engine, Window win);
  void onCompletion(Completion c);
  void windowFailed(Job& job, Engine& engine, const Window& win, const std::string& reason);
  void flushResults(Job& job);
  void refreshQueuedStatuses(SteadyTime now);
  void abortJob(Job& job, const std::string& why);
  void finishActive();

  // The workers that evaluate in pages for the coordinator (outbox reads, window queries): at
  // most one window per engine is in flight, plus those of an aborted job still finishing.
  Workers& workers() { return *workers_; }

  SteadyTime steadyNow() const { return needs_.clock->steadyNow(); }
  int64_t unixNow() const { return needs_.clock->nowUnixMs(); }

  const Needs needs_;
  const std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::atomic<uint64_t> tickN_{0};  // read by tests while the loop runs
  std::unique_ptr<Job> active_;
  std::deque<std::unique_ptr<Job>> queued_;
  // A collection that gave up waiting while some pages had not answered yet.
  std::shared_ptr<OutboxRound> lateRound_;
  // Its destruction waits for the evaluations in flight (each bounded by its limit).
  const std::unique_ptr<Workers> workers_ = std::make_unique<Workers>(kPageWorkers);
  // Shared with the clock's timer callbacks, which may still be on their way when stop() is.
  const std::shared_ptr<Ticker> ticker_;
  // Guards loop_ and loopRunning_, and the count of the ticks skipped at rest.
  mutable std::mutex loopMu_;
  bool loopRunning_ = false;
  std::atomic<bool> busy_{false};  // a job runs or waits, as the loop last saw it
  std::thread loop_;
};

}  // namespace vn::warzone
