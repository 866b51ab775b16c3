#pragma once
// The plumbing every stand-in server shares: listening on a host and port, accepting
// connections on the server's own I/O loop, and (for the demo programs) running until
// interrupted.
#include <utility>  // before asio: its coroutine support uses std::exchange

#include <boost/asio.hpp>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace vn::testsupport {

// Opens, binds (with address reuse) and listens; the port actually bound, or why not.
Result<uint16_t> listenOn(boost::asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port);

// Accepts until the acceptor is closed or its loop stops, running serve for each connection on
// the acceptor's executor. A failed accept is skipped.
boost::asio::awaitable<void> acceptConnections(
    boost::asio::ip::tcp::acceptor& acceptor,
    std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)> serve);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards, so
// that wait() receives them; make it before starting servers.
class StopSignals {
 public:
  StopSignals();
  // Returns when SIGINT or SIGTERM arrives.
  void wait();

 private:
  sigset_t set_;
};

}  // namespace vn::testsupport
