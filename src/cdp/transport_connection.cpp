#include "cdp/transport_connection.h"

#include "base/last_catch.h"

namespace vn::cdp {

TransportConnection::TransportConnection(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

TransportConnection::~TransportConnection() { stop(); }

void TransportConnection::start(ConnectionListener& listener) {
  reader_ = std::thread([this, &listener] {
    for (;;) {
      auto message = transport_->read();
      if (!message) break;
      guarded("DevTools 消息处理", [&] { listener.onMessage(*message); });
    }
    listener.onClosed();
  });
}

void TransportConnection::send(std::string text, std::shared_ptr<ReplySlot> slot) {
  outbox_.submit(std::move(text), std::move(slot));
}

Result<void> TransportConnection::close() { return transport_->close(); }

// Closing comes first because it wakes a waiting read; joining before that could block forever.
void TransportConnection::stop() {
  (void)close();
  if (reader_.joinable()) reader_.join();
}

}  // namespace vn::cdp
