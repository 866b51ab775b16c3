#pragma once
// A command that has been sent and whose reply is still to be collected. Lets one thread have
// many commands in flight at once (Client::SendAsync, Client::EvaluateAsync) where a blocking
// Send would need a thread per command; Send itself is SendAsync followed by wait().
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cdp/reply_slot.h"

namespace vn::cdp {

class Client;

class PendingCall {
 public:
  PendingCall() = default;
  PendingCall(PendingCall&& other) noexcept = default;
  PendingCall& operator=(PendingCall&& other) noexcept;
  // Gives the reply up when nobody waited for it; a reply that still comes is dropped.
  ~PendingCall();

  // Waits (once) for the reply: its raw `result`, or for an evaluation the value as Evaluate
  // gives it; the errors are those of Send and Evaluate.
  Result<std::string> wait(const Context& ctx);

 private:
  friend class Client;
  void forget();

  std::shared_ptr<Client> client_;
  int64_t id_ = 0;
  std::shared_ptr<ReplySlot> slot_;
  std::optional<Error> failure_;  // it failed before anything was sent
  bool evaluation_ = false;
};

}  // namespace vn::cdp
