#include "chrome/port_probe.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vn::chrome {

bool loopbackPortFree(int port) {
  if (port <= 0 || port > 65535) return false;
  namespace ip = boost::asio::ip;
  // Synchronous socket calls need an executor but never run it.
  static boost::asio::io_context* io = new boost::asio::io_context;
  boost::system::error_code ec;
  ip::tcp::acceptor acceptor(*io);
  ip::tcp::endpoint endpoint(ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return false;
#ifndef _WIN32
  // As servers do on Unix: a port whose old connections linger in TIME_WAIT is free to
  // listen on. (On Windows the same option would let two listeners share a port.)
  acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
#endif
  acceptor.bind(endpoint, ec);
  if (ec) return false;
  acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return false;
  acceptor.close(ec);
  return true;
}

}  // namespace vn::chrome
