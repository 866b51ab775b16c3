#include "warzone/workers.h"

#include <algorithm>

#include "base/last_catch.h"

namespace vn::warzone {

Workers::Workers(unsigned maxThreads) : max_(std::max(1u, maxThreads)) {}

Workers::~Workers() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lk(mu_);
    ended_.wait(lk, [&] { return running_ == 0; });
    threads = std::move(threads_);
  }
  for (auto& t : threads) t.join();
}

void Workers::post(std::function<void()> job) {
  std::lock_guard lk(mu_);
  reapLocked();
  jobs_.push_back(std::move(job));
  if (running_ - busy_ < jobs_.size() && running_ < max_) {
    ++running_;
    threads_.emplace_back([this] { work(); });
  }
}

size_t Workers::threads() const {
  std::lock_guard lk(mu_);
  return running_;
}

void Workers::work() {
  std::unique_lock lk(mu_);
  while (!jobs_.empty()) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lk.unlock();
    guarded("战区搜索页面调用", job);
    job = nullptr;  // whatever the job held goes before the thread does
    lk.lock();
    --busy_;
  }
  --running_;
  finished_.push_back(std::this_thread::get_id());
  ended_.notify_all();
}

void Workers::reapLocked() {
  // An ended thread only has to leave work() now, which needs no lock.
  for (const auto& id : finished_) {
    auto it = std::ranges::find_if(threads_, [&](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();
    threads_.erase(it);
  }
  finished_.clear();
}

}  // namespace vn::warzone
