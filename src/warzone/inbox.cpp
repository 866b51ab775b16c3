#include "warzone/inbox.h"

#include <utility>

namespace vn::warzone {

bool Inbox::offer(Completion c) {
  {
    std::lock_guard lk(mu_);
    if (closed_ || completions_.size() >= kCompletionCapacity) return false;
    completions_.push_back(std::move(c));
  }
  cv_.notify_one();
  return true;
}

bool Inbox::tickDue() {
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    tick_ = true;
  }
  cv_.notify_one();
  return true;
}

std::optional<Inbox::Item> Inbox::wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_ || tick_ || !completions_.empty(); });
  return takeLocked();
}

std::optional<Inbox::Item> Inbox::tryTake() {
  std::lock_guard lk(mu_);
  return takeLocked();
}

bool Inbox::pending() const {
  std::lock_guard lk(mu_);
  return !closed_ && (tick_ || !completions_.empty());
}

std::optional<Inbox::Item> Inbox::takeLocked() {
  if (closed_ || (!tick_ && completions_.empty())) return std::nullopt;
  // Answers first: they are cheap and free engines for the tick that follows.
  if (!completions_.empty()) {
    Completion c = std::move(completions_.front());
    completions_.pop_front();
    return Item{std::move(c)};
  }
  tick_ = false;
  return Item{Tick{}};
}

std::deque<Completion> Inbox::takeCompletions() {
  std::lock_guard lk(mu_);
  return std::exchange(completions_, {});
}

size_t Inbox::queued() const {
  std::lock_guard lk(mu_);
  return completions_.size();
}

void Inbox::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

}  // namespace vn::warzone
