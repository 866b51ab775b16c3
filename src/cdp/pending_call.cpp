#include "cdp/pending_call.h"

#include <cassert>
#include <functional>
#include <stop_token>

#include "cdp/client.h"
#include "cdp/evaluate_result.h"

namespace vn::cdp {

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    forget();
    client_ = std::move(other.client_);
    id_ = other.id_;
    slot_ = std::move(other.slot_);
    failure_ = std::move(other.failure_);
    evaluation_ = other.evaluation_;
  }
  return *this;
}

PendingCall::~PendingCall() { forget(); }

void PendingCall::forget() {
  if (client_ && slot_) client_->forgetReply(id_);
  client_.reset();
  slot_.reset();
}

Result<std::string> PendingCall::wait(const Context& ctx) {
  if (failure_) return fail(*failure_);
  assert(client_ && slot_ && "PendingCall::wait called twice or on an empty call");
  Client& client = *client_;
  ReplySlot& slot = *slot_;

  // Registered before the slot's lock is taken: a callback that runs at once (the context is
  // already cancelled) takes that lock itself.
  std::optional<std::stop_callback<std::function<void()>>> onCancel;
  if (ctx.stopToken().stop_possible()) onCancel.emplace(ctx.stopToken(), std::function<void()>([&] { slot.nudge(); }));

  std::unique_lock lock(slot.mu);
  auto ready = [&] {
    return slot.response || slot.writeFailure || client.closed_.load(std::memory_order_acquire) ||
           ctx.stopToken().stop_requested();
  };
  if (ctx.deadline())
    slot.wake.wait_until(lock, *ctx.deadline(), ready);
  else
    slot.wake.wait(lock, ready);

  std::optional<Response> response = std::move(slot.response);
  std::optional<Error> writeFailure = std::move(slot.writeFailure);
  const bool closed = client.closed_.load(std::memory_order_acquire);
  lock.unlock();
  onCancel.reset();
  if (response) slot_.reset();  // the read loop has taken the entry out already
  forget();

  if (response) {
    if (response->Error) return failf("CDP 错误 [{}]: {}", response->Error->Code, response->Error->Message);
    if (evaluation_) return decodeEvaluateResult(response->Result);
    return std::move(response->Result);
  }
  if (writeFailure) return failWrap("发送命令失败", *writeFailure);
  if (closed) return fail(ErrNotConnected);
  return fail(ctx.err());
}

}  // namespace vn::cdp
