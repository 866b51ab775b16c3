/*
 * Keeps one day's set of claimed times per account under a mutex; a claim succeeds when its time
 * is new to that set.
 */
#include "scheduler/daily_guard.h"

namespace vn::scheduler {

bool DailyGuard::claim(const std::string& id, const std::string& day, const std::string& at) {
  std::lock_guard lk(mu_);
  Entry& entry = last_[id];
  // A just-created entry has an empty day and takes this branch too.
  if (entry.day != day) entry = Entry{.day = day, .at = {}};
  return entry.at.insert(at).second;
}

void DailyGuard::clear(const std::string& id) {
  std::lock_guard lk(mu_);
  last_.erase(id);
}

void DailyGuard::prune(const std::unordered_set<std::string>& present) {
  std::lock_guard lk(mu_);
  std::erase_if(last_, [&](const auto& kv) { return !present.contains(kv.first); });
}

size_t DailyGuard::size() const {
  std::lock_guard lk(mu_);
  return last_.size();
}

}  // namespace vn::scheduler
