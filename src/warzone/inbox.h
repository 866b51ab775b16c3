#pragma once
// What wakes the coordinator: answers of window tasks (a bounded queue, filled without
// waiting) and the periodic tick (one waiting tick at most; ticks that fall due meanwhile are
// dropped). Shared with the window tasks, which may outlive the coordinator.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "warzone/records.h"

namespace vn::warzone {

inline constexpr size_t kCompletionCapacity = 64;

class Inbox {
 public:
  struct Tick {};
  using Item = std::variant<Completion, Tick>;

  // False (and the completion dropped) when the queue is full or the inbox closed.
  bool offer(Completion c);
  // Marks a tick due; false when the inbox is closed.
  bool tickDue();
  // The next completion or due tick; nothing once the inbox is closed.
  std::optional<Item> wait();
  // The next completion or due tick if there is one, without waiting; nothing once closed.
  std::optional<Item> tryTake();
  // Takes the completions that have arrived, without waiting.
  std::deque<Completion> takeCompletions();
  size_t queued() const;
  // A completion or a tick waits to be taken.
  bool pending() const;
  void close();

 private:
  std::optional<Item> takeLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Completion> completions_;
  bool tick_ = false;
  bool closed_ = false;
};

}  // namespace vn::warzone
