#pragma once
// The fixed set of worker threads that runs DevTools event handlers for every client in the
// process. Every game frame of every account is an event, so deliveries must not each cost a
// thread; ordering and fairness between subscribers are the HandlerQueue's business.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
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
  void work(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> workers_;
};

}  // namespace vn::cdp
