#include "cdp/websocket_handshake.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>

#include "base/base64.h"
#include "base/hash.h"
#include "base/random.h"
#include "base/strings.h"

namespace vn::cdp {

namespace http = boost::beast::http;

std::optional<WebSocketAddress> parseWebSocketAddress(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (!startsWith(toLowerAscii(url.substr(0, scheme.size())), scheme)) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  WebSocketAddress a;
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
  // The digit loop and the length test come first because std::stoul throws on text that is no
  // number or overflows; "65535" passes, "65536" does not.
  if (portText.size() > 5 || (!portText.empty() && std::stoul(std::string(portText)) > 65535)) return std::nullopt;
  a.port = portText.empty() ? "80" : std::string(portText);
  return a;
}

WebSocketUpgrade::WebSocketUpgrade() : key_(base64::encode(randomBytes(16))) {}

http::request<http::empty_body> WebSocketUpgrade::request(const WebSocketAddress& address) const {
  http::request<http::empty_body> req(http::verb::get, address.target, 11);
  req.set(http::field::host, address.hostPort);
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::sec_websocket_key, key_);
  req.set(http::field::sec_websocket_version, "13");
  return req;
}

Result<void> WebSocketUpgrade::check(const http::response<http::string_body>& answer) const {
  if (answer.result() != http::status::switching_protocols)
    return failf("{} (HTTP {})", make_error_code(boost::beast::websocket::error::upgrade_declined).message(),
                 answer.result_int());
  // A header that is absent reads as empty text and so fails the comparisons below.
  auto header = [&](http::field f) {
    auto v = answer[f];
    return std::string_view(v.data(), v.size());
  };
  if (toLowerAscii(header(http::field::upgrade)) != "websocket") return fail("WebSocket 握手应答缺少 Upgrade");
  // The key is hashed as the base64 text that was sent, not as its 16 raw bytes; the 20-byte
  // digest becomes 28 characters.
  auto digest = sha1(key_ + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  std::string expected = base64::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  if (header(http::field::sec_websocket_accept) != expected) return fail("WebSocket 握手应答的密钥不符");
  return {};
}

}  // namespace vn::cdp
