#pragma once
// The listeners a component publishes to. They are held weakly: one whose owner has let it go
// is skipped and forgotten, so a component never calls into an object that has shut down
// before it. Calls run outside the list's lock, in the order the listeners were added; one
// that throws is logged and does not keep the others from hearing.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/last_catch.h"
#include "base/log.h"

namespace vn {

template <class L>
class Listeners {
 public:
  void add(const std::shared_ptr<L>& listener) {
    std::lock_guard lk(mu_);
    list_.push_back(listener);
  }

  void remove(const std::shared_ptr<L>& listener) {
    std::lock_guard lk(mu_);
    std::erase_if(list_, [&](const std::weak_ptr<L>& w) {
      auto l = w.lock();
      return !l || l == listener;
    });
  }

  // Calls f(L&) for every listener still alive; `what` names the event in the log line of a
  // listener that throws.
  template <class F>
  void each(std::string_view what, F&& f) const {
    std::vector<std::shared_ptr<L>> alive;
    {
      std::lock_guard lk(mu_);
      alive.reserve(list_.size());
      for (const auto& w : list_) {
        if (auto l = w.lock()) alive.push_back(std::move(l));
      }
    }
    for (const auto& l : alive) {
      guarded(what, [&] { f(*l); });
    }
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<L>> list_;
};

}  // namespace vn
