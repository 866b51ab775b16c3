#include "support/standin_cloud/server.h"

#include <utility>  // before asio: its coroutine support uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <thread>

#include <fmt/format.h>

#include "support/loopback/listening.h"

namespace vn::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

// Request bodies above this are refused unread; far above anything a client sends.
constexpr uint64_t kBodyLimit = 16 * 1024 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

CloudRequest toCloudRequest(const http::request<http::string_body>& req) {
  CloudRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  for (const auto& field : req) {
    const auto name = field.name_string();
    // Names are lowered for case-blind lookup; when a header is repeated, the last value wins.
    out.headers[lower(std::string_view(name.data(), name.size()))] = std::string(field.value());
  }
  out.body = req.body();
  return out;
}

// The header with the whole body's length, then the body piece by piece; the connection
// closes afterwards.
awaitable<void> writeInPieces(beast::tcp_stream& stream, const CloudReply& reply, unsigned version) {
  http::response<http::empty_body> head{static_cast<http::status>(reply.status), version};
  head.set(http::field::content_type, reply.contentType);
  head.content_length(reply.body.size());
  head.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(head);
  stream.expires_after(std::chrono::seconds(60));
  co_await http::async_write_header(stream, serializer, use_awaitable);
  for (size_t at = 0; at < reply.body.size(); at += reply.pieceBytes) {
    if (at > 0) {
      asio::steady_timer timer(stream.get_executor(), reply.pieceDelay);
      co_await timer.async_wait(use_awaitable);
    }
    const size_t n = std::min(reply.pieceBytes, reply.body.size() - at);
    stream.expires_after(std::chrono::seconds(60));
    co_await asio::async_write(stream, asio::buffer(reply.body.data() + at, n), use_awaitable);
  }
}

}  // namespace

struct CloudServer {
  CloudWorld& world;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::string host;
  uint16_t port = 0;

  explicit CloudServer(CloudWorld& w) : world(w) {}

  awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    try {
      for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        stream.expires_after(std::chrono::seconds(60));
        co_await http::async_read(stream, buffer, parser, use_awaitable);
        http::request<http::string_body> req = parser.release();
        const CloudRequest request = toCloudRequest(req);
        CloudReply reply;
        if (auto fault = world.takeFault(request)) {
          if (fault->delay.count() > 0) {
            asio::steady_timer timer(io, fault->delay);
            co_await timer.async_wait(use_awaitable);
          }
          reply = world.refusal(*fault, request);
        } else {
          reply = world.answer(request);
        }
        if (reply.pieceBytes > 0) {
          co_await writeInPieces(stream, reply, req.version());
          break;
        }
        http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
        res.set(http::field::content_type, reply.contentType);
        for (const auto& c : reply.setCookies) res.insert(http::field::set_cookie, c);
        res.keep_alive(req.keep_alive());
        res.body() = std::move(reply.body);
        res.prepare_payload();
        stream.expires_after(std::chrono::seconds(60));
        co_await http::async_write(stream, res, use_awaitable);
        if (!res.keep_alive()) break;
      }
    } catch (const std::exception&) {
      co_return;
    }
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
};

StandinCloud::StandinCloud() = default;

StandinCloud::~StandinCloud() { stop(); }

Result<void> StandinCloud::start(const CloudOptions& options) {
  if (impl_) return fail("stand-in cloud already running");
  auto impl = std::make_unique<CloudServer>(world_);
  impl->host = options.host;
  auto port = testsupport::listenOn(impl->acceptor, options.host, options.port);
  if (!port) return failWrap("stand-in cloud", port.error());
  impl->port = *port;
  asio::co_spawn(impl->io,
                 testsupport::acceptConnections(impl->acceptor, [server = impl.get()](tcp::socket socket) {
                   return server->serve(std::move(socket));
                 }),
                 asio::detached);
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  impl_ = std::move(impl);
  return {};
}

void StandinCloud::stop() {
  if (!impl_) return;
  impl_->io.stop();
  impl_->thread.join();
  impl_.reset();
}

uint16_t StandinCloud::port() const { return impl_ ? impl_->port : 0; }
std::string StandinCloud::origin() const { return impl_ ? fmt::format("http://{}:{}", impl_->host, impl_->port) : ""; }

}  // namespace vn::standin
