#include "batch/pending_starts.h"

namespace vn::batch {

PendingStarts::PendingStarts(const std::vector<std::string>& ids) : waiting_(ids.begin(), ids.end()) {}

bool PendingStarts::take(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  current_ = id;
  currentWithdrawn_ = false;
  return true;
}

bool PendingStarts::keep(const std::string& id) {
  std::lock_guard lk(mu_);
  const bool kept = !(current_ == id && currentWithdrawn_);
  current_.clear();
  currentWithdrawn_ = false;
  return kept;
}

size_t PendingStarts::withdraw(const std::function<bool(const std::string&)>& which) {
  std::lock_guard lk(mu_);
  size_t taken = std::erase_if(waiting_, [&](const std::string& id) { return which(id); });
  if (!current_.empty() && !currentWithdrawn_ && which(current_)) {
    currentWithdrawn_ = true;
    ++taken;
  }
  if (taken > 0 && waiting_.empty()) stop_.request_stop();
  return taken;
}

void PendingStarts::cancel() { stop_.request_stop(); }

}  // namespace vn::batch
