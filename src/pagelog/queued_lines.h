#pragma once
// A bounded queue of lines that the shared writer thread (pagelog/writer.h) drains into a
// file of its owner's choosing. Producers never wait for the disk; the owner waits for its last
// lines before it goes away (its destructor calls drain()), so no queued line is lost.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "base/last_catch.h"
#include "pagelog/writer.h"

namespace vn::pagelog {

template <class Line>
class QueuedLines : public Writer::Source {
 public:
  QueuedLines(const QueuedLines&) = delete;
  QueuedLines& operator=(const QueuedLines&) = delete;

  // Queues one line without waiting. False when the queue is full and the line was dropped.
  bool push(Line line) {
    bool schedule = false;
    {
      std::lock_guard lk(mu_);
      if (queue_.size() >= capacity_) return false;
      queue_.push_back(std::move(line));
      schedule = !std::exchange(scheduled_, true);
    }
    if (schedule) Writer::shared().schedule(this);
    return true;
  }

  // Waits until every line queued before the call is written.
  void drain() {
    std::unique_lock lk(mu_);
    drained_.wait(lk, [&] { return !scheduled_; });
  }

 protected:
  explicit QueuedLines(size_t capacity) : capacity_(capacity) {}
  ~QueuedLines() = default;

  // On the writer thread, one line at a time, in queue order.
  virtual void write(const Line& line) = 0;

 private:
  bool writeOne() final {
    Line line;
    {
      std::lock_guard lk(mu_);
      line = std::move(queue_.front());
      queue_.pop_front();
    }
    // A line that cannot be written is lost alone; the queue and its waiters carry on.
    guarded("任务日志写入", [&] { write(line); });
    std::lock_guard lk(mu_);
    if (!queue_.empty()) return true;
    scheduled_ = false;
    // Under the lock: once it is released the owner may be gone.
    drained_.notify_all();
    return false;
  }

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable drained_;
  std::deque<Line> queue_;
  bool scheduled_ = false;  // in the writer's line, or being written
};

}  // namespace vn::pagelog
