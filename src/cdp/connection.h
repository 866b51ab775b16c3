#pragma once
// What carries a Client's messages: a WebSocket served by the shared event loop, or (for
// tests with scripted peers) a blocking Transport with a reading thread of its own.
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cdp/reply_slot.h"

namespace vn::cdp {

// Hears what arrives on a connection. Calls come one at a time from the connection's reading
// side and end with onClosed.
class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  // One whole message; the view lives until the call returns.
  virtual void onMessage(std::string_view text) = 0;
  // The connection is gone; nothing follows.
  virtual void onClosed() = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Starts reading; the listener must outlive stop().
  virtual void start(ConnectionListener& listener) = 0;
  // Queues one command (from any thread); commands go out in the order they were queued, and
  // a write that fails is reported to the slot.
  virtual void send(std::string text, std::shared_ptr<ReplySlot> slot) = 0;
  // A caller starts or stops waiting for a reply on this connection: a connection that
  // gathers its reads reads promptly meanwhile.
  virtual void replyAwaited() {}
  virtual void replySettled() {}
  // Drops the connection without a closing handshake; the reading side ends soon after.
  // Safe from any thread; only the first call does anything.
  virtual Result<void> close() = 0;
  // Closes and returns once no listener call runs or can come any more. Not from within a
  // listener call.
  virtual void stop() = 0;
};

}  // namespace vn::cdp
