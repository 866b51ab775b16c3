#include "support/loopback/listening.h"

#include <pthread.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <csignal>
#include <exception>
#include <utility>

namespace vn::testsupport {

namespace asio = boost::asio;
using asio::ip::tcp;

Result<uint16_t> listenOn(tcp::acceptor& acceptor, const std::string& host, uint16_t port) {
  try {
    tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    return failf("cannot listen on {}:{}: {}", host, port, e.what());
  }
}

asio::awaitable<void> acceptConnections(tcp::acceptor& acceptor,
                                        std::function<asio::awaitable<void>(tcp::socket)> serve) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // A full descriptor table fails every accept at once: wait a moment instead of spinning.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

void StopSignals::wait() {
  int signal = 0;
  sigwait(&set_, &signal);
}

}  // namespace vn::testsupport
