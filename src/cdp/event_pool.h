#pragma once
// The fixed set of worker threads that runs DevTools event handlers for every client in the
// process. Every game frame of every account is an event, so deliveries must not each cost a
// thread, nor each a wake-up: a post wakes a worker only when none is on its way already, and
// a worker that takes a job while more are waiting calls the next one, so a job that blocks
// never strands those behind it while short jobs are run by whoever is awake. Ordering and
// fairness between subscribers are the HandlerQueue's business.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vn::cdp {

class EventPool {
 public:
  explicit EventPool(unsigned workers);
  // Stops the workers once the jobs already posted have run.
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  // The process-wide pool, one worker per hardware thread (at least four), made on first use
  // and kept until the process ends.
  static EventPool& shared();

  // Runs the job on a worker, after the jobs posted before it have started. A job that throws
  // ends only itself.
  void post(std::function<void()> job);

 private:
  void work();
  // Under mu_: wakes one sleeping worker unless one is on its way.
  bool takeWakeTurn();

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  unsigned sleeping_ = 0;
  unsigned waking_ = 0;  // notified, not yet back from their wait
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vn::cdp
