#pragma once
// A blocking Transport (a scripted, in-memory peer) served the old way: a reading thread of
// its own and callers' commands written from their own threads through a CommandOutbox.
#include <memory>
#include <thread>

#include "cdp/command_outbox.h"
#include "cdp/connection.h"
#include "cdp/transport.h"

namespace vn::cdp {

class TransportConnection : public Connection {
 public:
  explicit TransportConnection(std::unique_ptr<Transport> transport);
  ~TransportConnection() override;

  void start(ConnectionListener& listener) override;
  void send(std::string text, std::shared_ptr<ReplySlot> slot) override;
  Result<void> close() override;
  void stop() override;

 private:
  const std::unique_ptr<Transport> transport_;
  CommandOutbox outbox_{*transport_};
  std::thread reader_;
};

}  // namespace vn::cdp
