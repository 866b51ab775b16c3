#pragma once
// The texts an event handler has seen, with a way to wait for them. A test that may end while
// a pool worker is still returning from the handler shares one with the handler.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vn::cdp {

class Seen {
 public:
  void add(std::string_view s) {
    {
      std::lock_guard lock(mu_);
      items_.emplace_back(s);
    }
    cv_.notify_all();
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }
  std::vector<std::string> items() {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

}  // namespace vn::cdp
