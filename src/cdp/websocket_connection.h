#pragma once
// A WebSocket connection to a DevTools target over plain TCP, served by an EventLoop: the
// loop alone touches the socket, reading whatever has arrived in one go and writing the
// commands that callers queue from any thread, one write in flight at a time, in order.
// Pings are answered and a closing frame is returned through the same queue, so nothing the
// connection writes on its own can cut into a command.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "cdp/connection.h"
#include "cdp/event_loop.h"

namespace vn::cdp {

class WebSocketConnection : public Connection {
 public:
  static constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

  // Connects to a "ws://host[:port]/path" address and completes the opening handshake, giving
  // up when the context ends or kHandshakeTimeout has passed, whichever comes first. Must not
  // be called on the loop's own thread.
  static Result<std::unique_ptr<WebSocketConnection>> connect(const Context& ctx, std::string_view url,
                                                              EventLoop& loop = EventLoop::shared());

  ~WebSocketConnection() override;

  void start(ConnectionListener& listener) override;
  void send(std::string text, std::shared_ptr<ReplySlot> slot) override;
  void replyAwaited() override;
  void replySettled() override;
  Result<void> close() override;
  void stop() override;

 private:
  struct State;
  explicit WebSocketConnection(std::shared_ptr<State> state);

  const std::shared_ptr<State> state_;
};

}  // namespace vn::cdp
