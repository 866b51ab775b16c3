#pragma once
// The one-slot queue on which a caller waits for the reply to its command.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "cdp/response.h"

namespace vn::cdp {

struct ReplySlot {
  std::mutex mu;
  std::condition_variable wake;
  std::optional<Response> response;
  std::optional<Error> writeFailure;

  void deliver(Response r) {
    {
      std::lock_guard lock(mu);
      response = std::move(r);
    }
    wake.notify_one();
  }
  void failWrite(Error e) {
    {
      std::lock_guard lock(mu);
      writeFailure = std::move(e);
    }
    wake.notify_one();
  }
  // Wakes the caller to look again at conditions kept elsewhere (connection closed, context
  // cancelled). Taking the lock orders the wake-up after the caller's last look.
  void nudge() {
    { std::lock_guard lock(mu); }
    wake.notify_one();
  }
};

}  // namespace vn::cdp
