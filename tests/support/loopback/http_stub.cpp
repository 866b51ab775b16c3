#include "support/loopback/http_stub.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

namespace vn::testsupport {
namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
}  // namespace

struct HttpStub::Impl {
  Handler handler;
  net::io_context io;
  tcp::acceptor acceptor{io};
  mutable std::mutex mu;
  std::vector<std::string> targets;
  std::thread thread;

  // The completion handlers hold the Session by shared_ptr, because Beast keeps references to the
  // buffer, request and response until the operation ends.
  struct Session {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
  };

  void acceptNext() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(socket));
      http::async_read(session->socket, session->buffer, session->request,
                       [this, session](beast::error_code ec, size_t) {
                         if (!ec) answer(session);
                       });
      acceptNext();
    });
  }

  void answer(const std::shared_ptr<Session>& session) {
    std::string target(session->request.target());
    int index;
    {
      std::lock_guard lock(mu);
      index = static_cast<int>(targets.size());
      targets.push_back(target);
    }
    Answer a = handler(target, index);
    auto& res = session->response;
    res.version(11);
    res.result(static_cast<unsigned>(a.status));
    res.set(http::field::content_type, a.contentType);
    res.keep_alive(false);
    for (const auto& [name, value] : a.headers) res.set(name, value);
    res.body() = std::move(a.body);
    if (a.chunked) res.chunked(true);
    else res.prepare_payload();
    http::async_write(session->socket, res, [session](beast::error_code, size_t) {
      beast::error_code ignored;
      session->socket.shutdown(tcp::socket::shutdown_both, ignored);
    });
  }
};

HttpStub::HttpStub(Handler handler) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->acceptor.open(tcp::v4());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind({net::ip::make_address("127.0.0.1"), 0});
  impl_->acceptor.listen();
  // Queued before the thread starts, since run() returns at once when the context has no work.
  impl_->acceptNext();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HttpStub::~HttpStub() {
  // The pending accept keeps run() busy, so join() would hang without the stop.
  impl_->io.stop();
  impl_->thread.join();
}

int HttpStub::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<std::string> HttpStub::targets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->targets;
}

}  // namespace vn::testsupport
