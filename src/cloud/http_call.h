#pragma once
// One HTTP exchange through libcurl, blocking on the caller's thread: the shared shape of the
// cloud client's calls and the intel gateway's forwarding. Loopback addresses never go through
// a proxy; other addresses follow the usual proxy variables. Redirects are followed over http
// and https only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

typedef void CURLSH;

namespace vn::cloud {

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{10'000};  // the whole exchange
  size_t maxBody = 4 * 1024 * 1024;            // more is cut off (HttpReply::truncated)
  CURLSH* cookies = nullptr;                   // a cookie engine shared between calls, or none
  // Every request of the exchange, redirects included, goes to the origin of url (scheme,
  // host, port in effect): a redirect elsewhere ends it before that request is sent, with
  // "重定向到了不同源的地址: <address>".
  bool stayOnOrigin = false;
  // Asked now and then while the exchange runs; true ends it as cancelled.
  std::function<bool()> cancelled;
  // When set, the body goes here piece by piece instead of into HttpReply::body (no maxBody);
  // false ends the exchange with that failure.
  std::function<Result<void>(std::string_view)> sink;
  // Called once with the final response's status and declared length (-1: none), before its
  // body reaches sink; false ends the exchange with that failure.
  std::function<Result<void>(int status, int64_t contentLength)> onHead;
};

struct HttpReply {
  int status = 0;
  std::string body;
  std::string contentType;
  bool truncated = false;
};

// What kind of transport failure an error of perform() is (Error::detail<TransportFailure>()).
enum class TransportFailure { resolve, timeout, cancelled, other };

Result<HttpReply> perform(const HttpCall& call);

// The standard reason phrase of an HTTP status ("Unauthorized"), empty for unknown ones.
std::string_view reasonPhrase(int status);

}  // namespace vn::cloud
