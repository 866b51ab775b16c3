#pragma once
// Reaches into the sessions component's records, for tests that put records in place or check
// which record the map holds, and for benchmarks that count the frames the monitors handled.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "sessions/sessions.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

class SessionsTestAccess {
 public:
  static void putRuntime(Sessions& s, const std::string& id, std::shared_ptr<Runtime> rt) {
    std::unique_lock lk(s.mu_);
    s.runtimes_[id] = std::move(rt);
  }
  static std::shared_ptr<Runtime> runtimeOf(Sessions& s, const std::string& id) {
    std::shared_lock lk(s.mu_);
    auto it = s.runtimes_.find(id);
    return it == s.runtimes_.end() ? nullptr : it->second;
  }
  // Inbound game frames the frame monitors of the running records have counted.
  static int64_t inboundFrames(Sessions& s) {
    std::shared_lock lk(s.mu_);
    int64_t n = 0;
    for (const auto& [id, rt] : s.runtimes_) {
      if (!rt->monitor) continue;
      for (const auto& [cmd, count] : rt->monitor->Stats()) n += count;
    }
    return n;
  }
  template <class F>
  static auto withLock(Sessions& s, F&& f) {
    std::unique_lock lk(s.mu_);
    return f();
  }
};

}  // namespace vn::sessions
