/*
 * Keeps each closedBySystem call in order of arrival behind one mutex, so the announcing thread
 * and the test may differ. Readers get copies, which later events do not change.
 */
#pragma once
// Records what the running accounts announce as closed by the system, for tests.
#include <mutex>
#include <string>
#include <vector>

#include "sessions/listener.h"

namespace vn::testing {

class ClosedRecorder final : public sessions::SessionListener {
 public:
  struct Closed {
    std::string id, name, reason;
  };

  void closedBySystem(const std::string& id, const std::string& name, const std::string& reason) override {
    std::lock_guard lk(mu_);
    closed_.push_back({id, name, reason});
  }

  std::vector<Closed> all() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

  void clear() {
    std::lock_guard lk(mu_);
    closed_.clear();
  }

  std::vector<Closed> of(const std::string& id) const {
    std::vector<Closed> out;
    // all() has already locked and copied, so moving out of c leaves closed_ untouched.
    for (auto& c : all())
      if (c.id == id) out.push_back(std::move(c));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Closed> closed_;
};

}  // namespace vn::testing
