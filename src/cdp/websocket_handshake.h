#pragma once
// The opening handshake of a client WebSocket: the address it dials and the HTTP upgrade it
// asks for and checks (RFC 6455 section 4).
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::cdp {

struct WebSocketAddress {
  std::string hostPort;  // as written, for the Host header
  std::string host;
  std::string port;
  std::string target;
};

// nullopt unless the text is "ws://host[:port][/path]" with a port within range.
std::optional<WebSocketAddress> parseWebSocketAddress(std::string_view url);

class WebSocketUpgrade {
 public:
  WebSocketUpgrade();  // with a fresh random key
  boost::beast::http::request<boost::beast::http::empty_body> request(const WebSocketAddress& address) const;
  // Whether the answer accepts this upgrade. Errors: "<reason> (HTTP <status>)" for another
  // status, or what is wrong with the answer.
  Result<void> check(const boost::beast::http::response<boost::beast::http::string_body>& answer) const;

 private:
  std::string key_;
};

}  // namespace vn::cdp
