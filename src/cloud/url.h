#pragma once
// The few address operations the cloud parts need, through libcurl's URL parser: the parts of
// an absolute address, resolving a reference against a base, and escaping.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::cloud {

struct UrlParts {
  std::string scheme;    // lower case
  std::string hostname;  // lower case, without port
  std::string host;      // hostname[:port] as written in the address
  int port = 0;          // the port in effect: the one written, else the scheme's own (443, 80)
};

// The parts of an absolute address with a scheme and a host; none otherwise.
std::optional<UrlParts> parseUrl(std::string_view url);
// Same scheme, host and port in effect: "https://h:443/a" and "https://h/b" are one origin,
// "http://h" and "https://h" or "h:8080" are not.
bool sameOrigin(const UrlParts& a, const UrlParts& b);
// Both addresses parse and are of one origin.
bool sameOrigin(std::string_view a, std::string_view b);
// parseUrl, or the stand-by "http://invalid" so that cookie operations never fail.
UrlParts cookieAddress(std::string_view url);
// ref resolved against base (an absolute ref stays as it is).
Result<std::string> resolveUrl(std::string_view base, std::string_view ref);
// Percent-escapes everything but unreserved characters: one path segment or query value.
std::string escapeComponent(std::string_view s);
// Undoes percent-escapes ("+" is a space, as in forms); malformed escapes stay as they are.
std::string unescapeComponent(std::string_view s);
// The decoded value of the first query parameter named key in a request target ("/p?a=1"),
// empty when there is none.
std::string queryValue(std::string_view target, std::string_view key);

}  // namespace vn::cloud
