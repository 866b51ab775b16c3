#include "cloud/url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "base/strings.h"

namespace vn::cloud {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out = text;
  curl_free(text);
  return out;
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view url) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  const std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts out{toLowerAscii(*scheme), toLowerAscii(*host), toLowerAscii(*host)};
  if (auto port = part(u.get(), CURLUPART_PORT)) out.host += ":" + *port;
  if (auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    std::from_chars(port->data(), port->data() + port->size(), out.port);
  }
  return out;
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.hostname == b.hostname && a.port == b.port;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  const auto pa = parseUrl(a), pb = parseUrl(b);
  return pa && pb && sameOrigin(*pa, *pb);
}

UrlParts cookieAddress(std::string_view url) {
  if (auto parts = parseUrl(url)) return *parts;
  return {"http", "invalid", "invalid", 80};
}

Result<std::string> resolveUrl(std::string_view base, std::string_view ref) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  const std::string b(base), r(ref);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return failf("地址无效: {}", quote(base));
  if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return failf("地址无效: {}", quote(ref));
  auto out = part(u.get(), CURLUPART_URL);
  if (!out) return failf("地址无效: {}", quote(ref));
  return *out;
}

std::string escapeComponent(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string unescapeComponent(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

std::string queryValue(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (unescapeComponent(pair.substr(0, eq)) == key) {
      return eq == std::string_view::npos ? "" : unescapeComponent(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return "";
}

}  // namespace vn::cloud
