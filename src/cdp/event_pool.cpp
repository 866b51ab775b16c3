#include "cdp/event_pool.h"

#include <algorithm>

#include "base/last_catch.h"

namespace vn::cdp {

EventPool::EventPool(unsigned workers) {
  workers = std::max(1u, workers);
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

EventPool::~EventPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& w : workers_) w.join();
}

EventPool& EventPool::shared() {
  // At least four workers, so that a few handlers waiting at once (say, on a command of their
  // own) leave room for the rest even on a small machine. Never destroyed: handlers may still
  // be running while static objects are torn down.
  static EventPool* pool = new EventPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

bool EventPool::takeWakeTurn() {
  if (waking_ > 0 || sleeping_ == 0) return false;
  ++waking_;
  return true;
}

void EventPool::post(std::function<void()> job) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    wake = takeWakeTurn();
  }
  if (wake) ready_.notify_one();
}

void EventPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++sleeping_;
      ready_.wait(lock);
      --sleeping_;
      if (waking_ > 0) --waking_;
    }
    // Drain what was posted before stopping, so no subscriber is left half-served.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    bool wake = !jobs_.empty() && takeWakeTurn();
    lock.unlock();
    if (wake) ready_.notify_one();
    guarded("DevTools 事件处理", job);
    job = nullptr;  // whatever the job held goes before the next wait
    lock.lock();
  }
}

}  // namespace vn::cdp
