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
};

// The parts of an absolute address with a scheme and a host; none otherwise.
std::optional<UrlParts> parseUrl(std::string_view url);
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
