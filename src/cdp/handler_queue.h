#pragma once
// One event subscription: its handler and the events waiting for it. The handler sees the
// events in the order they arrived and never two at once; it runs on the shared EventPool,
// never on the read loop.
//
// Fairness: a queue occupies at most one worker at a time and gives the worker back after a
// short batch, so a slow handler holds up only its own later events, never another
// subscription or another account.
//
// Bound: the read loop must never wait for a handler (replies to every waiting command come
// through the same loop, and a handler may itself be waiting for one), so a queue that is full
// drops the new event instead. The bound is far beyond what a live handler falls behind by; it
// only keeps a handler that is stuck for good from eating the memory of the process.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cdp/event_pool.h"

namespace vn::cdp {

using EventHandler = std::function<void(std::string_view params)>;

class HandlerQueue : public std::enable_shared_from_this<HandlerQueue> {
 public:
  struct Limits {
    size_t events = 10000;
    size_t bytes = 64u << 20;
  };

  HandlerQueue(EventPool& pool, std::string method, EventHandler handler, Limits limits);
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // Queues one event's raw params for the handler; false when the queue is full and the event
  // was dropped.
  bool push(std::shared_ptr<const std::string> params);

  // Events dropped so far because the queue was full.
  size_t dropped() const;

 private:
  static constexpr int kBatch = 32;
  void runBatch();

  EventPool& pool_;
  const std::string method_;
  const EventHandler handler_;
  const Limits limits_;

  mutable std::mutex mu_;
  std::deque<std::shared_ptr<const std::string>> waiting_;
  size_t waitingBytes_ = 0;
  bool scheduled_ = false;
  size_t dropped_ = 0;
  size_t droppedInBacklog_ = 0;
};

}  // namespace vn::cdp
