#include "cdp/websocket_transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <cstring>
#include <optional>
#include <stop_token>

#include "base/random.h"
#include "base/strings.h"
#include "base/xor_mask.h"

namespace vn::cdp {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

struct Address {
  std::string hostPort;  // as written, for the Host header
  std::string host;
  std::string port;
  std::string target;
};

std::optional<Address> parseAddress(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (!startsWith(toLowerAscii(url.substr(0, scheme.size())), scheme)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  Address a;
  a.hostPort = std::string(rest.substr(0, slash));
  a.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string_view hp = a.hostPort;
  std::string_view portText;
  if (startsWith(hp, "[")) {  // IPv6 literal
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = std::string(hp.substr(1, close - 1));
    std::string_view after = hp.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || after.size() == 1)) return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
  } else {
    size_t colon = hp.rfind(':');
    a.host = std::string(hp.substr(0, colon));
    if (colon != std::string_view::npos) portText = hp.substr(colon + 1);
  }
  if (a.host.empty()) return std::nullopt;
  for (char c : portText)
    if (c < '0' || c > '9') return std::nullopt;
  if (portText.size() > 5 || (!portText.empty() && std::stoul(std::string(portText)) > 65535)) return std::nullopt;
  a.port = portText.empty() ? "80" : std::string(portText);
  return a;
}

Error fromCode(const beast::error_code& ec) { return Error(ec.message()); }

}  // namespace

WebSocketTransport::WebSocketTransport() : ws_(io_), maskState_(randomUint64()) {}

WebSocketTransport::~WebSocketTransport() = default;

Result<std::unique_ptr<WebSocketTransport>> WebSocketTransport::connect(const Context& ctx,
                                                                        std::string_view url) {
  auto address = parseAddress(url);
  if (!address) return failf("无效的 WebSocket 地址 {}", quote(url));

  std::unique_ptr<WebSocketTransport> t(new WebSocketTransport());
  tcp::resolver resolver(t->io_);
  beast::websocket::response_type response;
  std::optional<beast::error_code> outcome;
  auto finish = [&](beast::error_code ec) { outcome = ec; };

  auto handshake = [&](beast::error_code ec) {
    if (ec) return finish(ec);
    beast::error_code ignored;
    t->ws_.next_layer().socket().set_option(tcp::no_delay(true), ignored);
    t->ws_.async_handshake(response, address->hostPort, address->target, finish);
  };
  // Target addresses name 127.0.0.1; only a host name needs the resolver (and its thread).
  beast::error_code notLiteral;
  auto literal = net::ip::make_address(address->host, notLiteral);
  if (!notLiteral) {
    auto port = static_cast<unsigned short>(std::stoul(address->port));
    beast::get_lowest_layer(t->ws_).async_connect(tcp::endpoint(literal, port), handshake);
  } else {
    resolver.async_resolve(address->host, address->port, [&](beast::error_code ec, tcp::resolver::results_type found) {
      if (ec) return finish(ec);
      beast::get_lowest_layer(t->ws_).async_connect(found, [&](beast::error_code ec, const tcp::endpoint&) { handshake(ec); });
    });
  }

  auto deadline = Context::Clock::now() + kHandshakeTimeout;
  if (ctx.deadline() && *ctx.deadline() < deadline) deadline = *ctx.deadline();
  {
    std::stop_callback onStop(ctx.stopToken(), [&] { t->io_.stop(); });
    t->io_.run_until(deadline);
  }
  if (!outcome) {
    // Out of time or cancelled: abort what is in flight and let its handlers finish.
    resolver.cancel();
    beast::get_lowest_layer(t->ws_).close();
    t->io_.restart();
    t->io_.run();
    Error why = ctx.err();
    return fail(why.empty() ? Error("握手超时") : why);
  }
  if (*outcome == beast::websocket::error::upgrade_declined)
    return failf("{} (HTTP {})", outcome->message(), response.result_int());
  if (*outcome) return fail(fromCode(*outcome));

  t->ws_.read_message_max(0);
  t->readBuffer_.reserve(kBufferSize);
  t->frame_.reserve(kBufferSize);
  return t;
}

Result<std::string_view> WebSocketTransport::read() {
  readBuffer_.clear();
  beast::error_code ec;
  ws_.read(readBuffer_, ec);
  if (ec) return fail(fromCode(ec));
  auto data = readBuffer_.cdata();
  return std::string_view(static_cast<const char*>(data.data()), data.size());
}

// Beast's stream must not be written on one thread while another is inside read(), and the
// read loop is always inside read(). So outgoing messages are framed here and go straight to
// the socket. The only writes Beast makes on its own answer a ping (DevTools sends none) or
// the closing frame at the very end of the connection.
Result<void> WebSocketTransport::write(std::span<const std::string> texts) {
  frame_.clear();
  for (const auto& text : texts) appendMaskedFrame(text);
  beast::error_code ec;
  net::write(ws_.next_layer().socket(), net::buffer(frame_), ec);
  if (frame_.capacity() > 4 * kBufferSize) {  // one huge script should not pin its size
    frame_ = std::string();
    frame_.reserve(kBufferSize);
  }
  if (ec) return fail(fromCode(ec));
  return {};
}

Result<void> WebSocketTransport::close() {
  if (closed_.exchange(true)) return {};
  // Shutting down (not closing) the socket wakes a blocked read without freeing the
  // descriptor under it; the descriptor goes with this object.
  beast::error_code ec;
  ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
  if (ec && ec != net::error::not_connected) return fail(fromCode(ec));
  return {};
}

void WebSocketTransport::appendMaskedFrame(std::string_view text) {
  const uint64_t n = text.size();
  frame_ += static_cast<char>(0x81);  // final fragment of a text message
  if (n < 126) {
    frame_ += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    frame_ += static_cast<char>(0x80 | 126);
    frame_ += static_cast<char>(n >> 8);
    frame_ += static_cast<char>(n & 0xFF);
  } else {
    frame_ += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame_ += static_cast<char>((n >> shift) & 0xFF);
  }
  // Client frames must be masked; the key only has to be unpredictable to scripts in pages
  // between us and the peer (there are none on loopback), so a fast generator will do.
  uint64_t z = (maskState_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  uint8_t key[4];
  std::memcpy(key, &z, 4);
  frame_.append(reinterpret_cast<const char*>(key), 4);
  size_t start = frame_.size();
  frame_.append(text);
  xorMask(frame_.data() + start, n, key);
}

}  // namespace vn::cdp
