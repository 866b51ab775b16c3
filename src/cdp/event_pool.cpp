#include "cdp/event_pool.h"

#include <algorithm>

namespace vn::cdp {

EventPool::EventPool(unsigned workers) {
  workers = std::max(1u, workers);
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this](std::stop_token st) { work(st); });
}

EventPool::~EventPool() {
  for (auto& w : workers_) w.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins
}

EventPool& EventPool::shared() {
  // At least four workers, so that a few handlers waiting at once (say, on a command of their
  // own) leave room for the rest even on a small machine. Never destroyed: handlers may still
  // be running while static objects are torn down.
  static EventPool* pool = new EventPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

void EventPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void EventPool::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      // Drain what was posted before stopping, so no subscriber is left half-served.
      ready_.wait(lock, stop, [&] { return !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace vn::cdp
