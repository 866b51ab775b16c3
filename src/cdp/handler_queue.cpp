#include "cdp/handler_queue.h"

#include "base/last_catch.h"
#include "base/log.h"

namespace vn::cdp {

HandlerQueue::HandlerQueue(EventPool& pool, std::string method, EventHandler handler, Limits limits)
    : pool_(pool), method_(std::move(method)), handler_(std::move(handler)), limits_(limits) {}

bool HandlerQueue::push(std::shared_ptr<const std::string> params) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    if (waiting_.size() >= limits_.events || waitingBytes_ + params->size() > limits_.bytes) {
      ++dropped_;
      if (droppedInBacklog_++ == 0)
        logf("[Chrome] 事件 {} 处理积压 ({} 个待处理)，丢弃新到的事件", method_, waiting_.size());
      return false;
    }
    waitingBytes_ += params->size();
    waiting_.push_back(std::move(params));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) pool_.post([self = shared_from_this()] { self->runBatch(); });
  return true;
}

size_t HandlerQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

void HandlerQueue::runBatch() {
  for (int i = 0; i < kBatch; ++i) {
    std::shared_ptr<const std::string> params;
    {
      std::lock_guard lock(mu_);
      if (waiting_.empty()) break;
      params = std::move(waiting_.front());
      waiting_.pop_front();
      waitingBytes_ -= params->size();
    }
    // A faulty handler loses this one event; the subscription and the client carry on.
    guarded("DevTools 事件处理", [&] { handler_(*params); });
  }
  size_t droppedNow = 0;
  bool more;
  {
    std::lock_guard lock(mu_);
    more = !waiting_.empty();
    scheduled_ = more;
    if (!more) std::swap(droppedNow, droppedInBacklog_);
  }
  if (droppedNow > 0) logf("[Chrome] 事件 {} 的积压已处理完，其间丢弃 {} 个", method_, droppedNow);
  // Back to the end of the pool's line, behind the other subscriptions that are waiting.
  if (more) pool_.post([self = shared_from_this()] { self->runBatch(); });
}

}  // namespace vn::cdp
