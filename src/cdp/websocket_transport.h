#pragma once
// A WebSocket connection to a DevTools target over plain TCP (Boost.Beast).
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "cdp/transport.h"

namespace vn::cdp {

class WebSocketTransport : public Transport {
 public:
  static constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
  static constexpr size_t kBufferSize = 1 << 20;

  // Connects to a "ws://host[:port]/path" address and completes the opening handshake, giving
  // up when the context ends or kHandshakeTimeout has passed, whichever comes first.
  static Result<std::unique_ptr<WebSocketTransport>> connect(const Context& ctx, std::string_view url);

  ~WebSocketTransport() override;

  Result<std::string_view> read() override;
  Result<void> write(std::span<const std::string> texts) override;
  Result<void> close() override;

 private:
  WebSocketTransport();
  void appendMaskedFrame(std::string_view text);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer readBuffer_;
  std::string frame_;
  uint64_t maskState_;
  std::atomic<bool> closed_{false};
};

}  // namespace vn::cdp
