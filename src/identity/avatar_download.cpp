/*
 * Downloads a picture over HTTP into memory with libcurl. downloadAvatar first puts the address
 * through checkAvatarUrl, then runs one blocking transfer whose bytes reach a local string through
 * appendCapped. An overlong body still counts as success: the callback stops the transfer, and the
 * write error this causes is recognised by the body's size.
 */
#include "identity/avatar_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace vn::identity {

namespace {

constexpr long kRequestLimitMs = 15'000;

// Returning anything other than n makes libcurl fail with CURLE_WRITE_ERROR. With 100 bytes of
// room and a chunk of 16384, 100 are kept and 0 is returned; a body that fits exactly ends
// normally.
size_t appendCapped(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const size_t n = size * count;
  const size_t room = kMaxAvatarBytes - std::min(body->size(), kMaxAvatarBytes);
  body->append(data, std::min(n, room));
  return n > room ? 0 : n;  // 0 ends the transfer once the cap is reached
}

std::string lowerPrefix(const std::string& url, size_t n) {
  std::string out = url.substr(0, n);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<void> checkAvatarUrl(const std::string& url) {
  if (lowerPrefix(url, 7) == "http://" || lowerPrefix(url, 8) == "https://") return {};
  std::string shown = url.size() > 80 ? url.substr(0, 80) + "…" : url;
  return failf("头像地址只支持 http 和 https：{}", shown);
}

Result<std::string> downloadAvatar(const std::string& url) {
  if (auto ok = checkAvatarUrl(url); !ok) return fail(ok.error());
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("下载头像失败：curl_easy_init");
  std::string body;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kRequestLimitMs);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendCapped);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
  const CURLcode rc = curl_easy_perform(curl.get());
  const bool cut = rc == CURLE_WRITE_ERROR && body.size() == kMaxAvatarBytes;
  if (rc != CURLE_OK && !cut) {
    // errorText starts zeroed, so an empty buffer means libcurl left no detail and the general
    // text for the code is used.
    return failf("下载头像失败：{}", errorText[0] ? errorText : curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports CURLE_OK for a 404 too, so the status of the last response, after redirects,
  // is tested separately.
  if (status != 200) return failf("下载头像失败：HTTP {}", status);
  return body;
}

}  // namespace vn::identity
