#pragma once
// Threads for the coordinator's page evaluations (outbox reads, window queries), made when work
// comes and let go as soon as none waits. The coordinator is idle nearly all day: threads kept
// for a search that may never run would cost every user, and a thread is cheap to make next to
// a page evaluation.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vn::warzone {

class Workers {
 public:
  explicit Workers(unsigned maxThreads);
  // Waits until the jobs already posted have run.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs the job on a thread, after the jobs posted before it have started; a new thread is
  // made when every running one has a job already, up to the limit. A job that throws ends
  // only itself.
  void post(std::function<void()> job);
  // Threads running now.
  size_t threads() const;

 private:
  void work();
  // Under mu_: joins the threads that have ended.
  void reapLocked();

  const unsigned max_;
  mutable std::mutex mu_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  unsigned running_ = 0;
  unsigned busy_ = 0;  // running a job
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace vn::warzone
