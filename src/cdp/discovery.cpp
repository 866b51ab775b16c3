#include "cdp/discovery.h"

#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_read.h"
#include "base/strings.h"

namespace vn::cdp {
namespace {

constexpr auto kListTimeout = std::chrono::seconds(5);
constexpr auto kProbeTimeout = std::chrono::seconds(2);
constexpr auto kProbeInterval = std::chrono::milliseconds(300);

struct HttpAnswer {
  long status = 0;
  std::string body;
};

size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A GET on the loopback interface, never through a proxy, within the time limit.
Result<HttpAnswer> get(const std::string& url, std::chrono::milliseconds limit) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("curl_easy_init failed");
  HttpAnswer answer;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) return fail(Error(errorText[0] ? errorText : curl_easy_strerror(rc)));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

std::string loopbackURL(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// A missing or null member reads as "", like an absent field; any other kind than text is
// refused.
Result<std::string> member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = jsonread::member(object, key);
  if (!v || v->is_null()) return std::string();
  if (!v->is_string()) return failf("页面列表条目的 {} 不是文本: {}", key, cutBytes(v->dump(), 80));
  return v->get<std::string>();
}

}  // namespace

Result<std::vector<PageInfo>> ListPages(int port) {
  auto answer = get(loopbackURL(port, "/json/list"), kListTimeout);
  if (!answer) return failWrap("查询页面列表失败", answer.error());
  auto list = jsonread::parse(answer->body);
  if (!list) return failf("页面列表不是 JSON: {}", quote(cutBytes(answer->body, 80)));
  std::vector<PageInfo> pages;
  if (list->is_null()) return pages;
  if (!list->is_array()) return failf("页面列表不是数组: {}", cutBytes(list->dump(), 80));
  for (const auto& entry : *list) {
    if (entry.is_null()) {
      pages.emplace_back();
      continue;
    }
    if (!entry.is_object()) return failf("页面列表的条目不是对象: {}", cutBytes(entry.dump(), 80));
    PageInfo page;
    for (auto [key, field] : {std::pair{"id", &page.ID}, {"type", &page.Type}, {"url", &page.URL}, {"title", &page.Title},
                              {"webSocketDebuggerUrl", &page.WebSocketDebuggerURL}}) {
      auto text = member(entry, key);
      if (!text) return fail(text.error());
      *field = std::move(*text);
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

Result<void> WaitForPort(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string probe = loopbackURL(port, "/json/version");
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = get(probe, kProbeTimeout);
    if (answer && answer->status == 200) return {};
    std::this_thread::sleep_for(kProbeInterval);
  }
  return failf("等待 Chrome 端口 {} 超时", port);
}

}  // namespace vn::cdp
