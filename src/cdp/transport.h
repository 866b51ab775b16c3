#pragma once
// A blocking connection for a Client (Client::Open): whole messages in, text messages out.
// Tests put scripted, in-memory peers behind it; real sockets are served by the event loop
// instead (WebSocketConnection). A reading thread of the client's is the only reader; writes
// come from any thread, one at a time, while a read may be waiting on another thread.
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::cdp {

class Transport {
 public:
  virtual ~Transport() = default;

  // Waits for the next whole message (text or binary). The view stays valid until the next
  // read(). An error means the connection is gone for good.
  virtual Result<std::string_view> read() = 0;
  // Sends each text as one text message, in order, in as few writes as the connection allows.
  // An error means none or only some of them went out.
  virtual Result<void> write(std::span<const std::string> texts) = 0;
  // Drops the connection at once, without a closing handshake, and wakes a waiting read().
  // Safe from any thread; only the first call does anything.
  virtual Result<void> close() = 0;
};

}  // namespace vn::cdp
