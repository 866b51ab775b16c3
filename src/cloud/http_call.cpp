#include "cloud/http_call.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "cloud/url.h"

namespace vn::cloud {
namespace {

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  const HttpCall& call;
  CURL* handle;
  HttpReply reply{};
  Error sinkError{};
  bool headSeen = false;
  std::optional<UrlParts> origin{};  // with call.stayOnOrigin
};

// Before each request is sent, also after a redirect: the address it goes to must be of the
// exchange's origin.
int beforeRequest(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  char* url = nullptr;
  curl_easy_getinfo(ex->handle, CURLINFO_EFFECTIVE_URL, &url);
  const auto parts = parseUrl(url ? url : "");
  if (ex->origin && parts && sameOrigin(*ex->origin, *parts)) return CURL_PREREQFUNC_OK;
  ex->sinkError = Error(std::string("重定向到了不同源的地址: ") + (url ? url : ""));
  return CURL_PREREQFUNC_ABORT;
}

// Hands the final response's status and length to call.onHead, once.
bool reportHead(Exchange& ex) {
  if (ex.headSeen || !ex.call.onHead) return true;
  ex.headSeen = true;
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(ex.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (auto r = ex.call.onHead(static_cast<int>(status), static_cast<int64_t>(length)); !r) {
    ex.sinkError = r.error();
    return false;
  }
  return true;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t bytes = size * n;
  if (!reportHead(*ex)) return 0;
  if (ex->call.sink) {
    if (auto r = ex->call.sink(std::string_view(data, bytes)); !r) {
      ex->sinkError = r.error();
      return 0;
    }
    return bytes;
  }
  const size_t room = ex->call.maxBody - ex->reply.body.size();
  if (bytes > room) {
    ex->reply.body.append(data, room);
    ex->reply.truncated = true;
    return 0;  // stop reading: the rest would be cut off anyway
  }
  ex->reply.body.append(data, bytes);
  return bytes;
}

// A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK, which transportError reports
// as cancelled.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->call.cancelled && ex->call.cancelled() ? 1 : 0;
}

// Loopback is never proxied, whatever the environment says about other hosts.
std::string noProxyList() {
  // CURLOPT_NOPROXY overrides libcurl's own reading of the variable, so its hosts are appended
  // here. The first non-empty variable wins, lower case before upper.
  std::string list = "127.0.0.1,localhost,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v && *v) return list + "," + v;
  }
  return list;
}

Error transportError(CURLcode rc, const char* detail) {
  std::string text = detail && *detail ? detail : curl_easy_strerror(rc);
  TransportFailure kind = TransportFailure::other;
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY) kind = TransportFailure::resolve;
  else if (rc == CURLE_OPERATION_TIMEDOUT) kind = TransportFailure::timeout;
  else if (rc == CURLE_ABORTED_BY_CALLBACK) kind = TransportFailure::cancelled;
  return Error::withDetail(std::move(text), kind);
}

bool startsOnTls(std::string_view url) {
  const auto parts = parseUrl(url);
  return parts && parts->scheme == "https";
}

}  // namespace

Result<HttpReply> perform(const HttpCall& call) {
  initCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("curl_easy_init failed");
  CURL* h = curl.get();
  Exchange ex{.call = call, .handle = h};
  char errorText[CURL_ERROR_SIZE] = {0};
  const std::string noProxy = noProxyList();
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An exchange begun over TLS stays on it: a redirect cannot hand the rest (a reply that
  // carries a digest, a download, the bearer token's next request) to plain http.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, startsOnTls(call.url) ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  if (call.cancelled) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  }
  if (call.stayOnOrigin) {
    ex.origin = parseUrl(call.url);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &beforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  }
  if (call.cookies) {
    curl_easy_setopt(h, CURLOPT_SHARE, call.cookies);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on
  }
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (call.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& line : call.headers) headers = curl_slist_append(headers, line.c_str());
  if (call.body) headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(h);
  if ((rc == CURLE_WRITE_ERROR || rc == CURLE_ABORTED_BY_CALLBACK) && !ex.sinkError.empty()) return fail(ex.sinkError);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.reply.truncated)) return fail(transportError(rc, errorText));
  if (!reportHead(ex)) return fail(ex.sinkError);  // a response without a body
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  ex.reply.status = static_cast<int>(status);
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) ex.reply.contentType = type;
  return std::move(ex.reply);
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Request Entity Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace vn::cloud
