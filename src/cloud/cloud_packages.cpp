// The package list and package downloads of the cloud client (the injection package updater
// uses them).
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/flush_to_disk.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "cloud/api_error.h"
#include "cloud/cloud_client.h"
#include "cloud/cloud_replies.h"
#include "cloud/http_call.h"
#include "cloud/url.h"

namespace vn::cloud {
namespace {

using nlohmann::json;

std::string refusalText(const std::string& message, const std::string& body, int status, size_t cut) {
  if (!message.empty()) return message;
  std::string_view trimmed = trimSpace(body);
  if (!trimmed.empty()) return std::string(trimmed.substr(0, cut));
  return std::string(reasonPhrase(status));
}

}  // namespace

Result<std::string> CloudClient::packagesEndpoint() const {
  std::string endpoint = base_ + "/api/packages";
  if (const char* env = std::getenv("VN_PACKAGES_URL"); env && *env) endpoint = std::string(trimSpace(env));
  if (!parseUrl(endpoint)) return failf("注入包接口地址无效: {}", quote(endpoint));
  return endpoint;
}

Result<std::vector<Package>> CloudClient::ListPackages() {
  auto endpoint = packagesEndpoint();
  if (!endpoint) return fail(endpoint.error());
  HttpCall call;
  call.url = *endpoint;
  call.timeout = options_.timeout;
  call.maxBody = kMaxPackageListBytes;
  call.cookies = cookies_->share();
  // The list names the files and the digests they are accepted on: it comes from the
  // endpoint's own origin, also after a redirect.
  call.stayOnOrigin = true;
  call.headers.push_back("Accept: application/json");
  if (std::string token = Token(); !token.empty()) call.headers.push_back("Authorization: Bearer " + token);
  auto reply = perform(call);
  if (!reply) return fail(reply.error());
  auto listed = decodePackageList(reply->status, reply->body);
  if (!listed) return fail(listed.error());
  const UrlParts origin = *parseUrl(*endpoint);
  for (Package& p : *listed) {
    const std::string raw(trimSpace(p.URL));
    if (raw.empty()) return failf("包 {} 缺少下载地址", p.Name);
    auto resolved = resolveUrl(*endpoint, raw);
    if (!resolved) return failWrap(fmt::format("包 {} 的下载地址无效", p.Name), resolved.error());
    auto parts = parseUrl(*resolved);
    if (!parts || !sameOrigin(*parts, origin)) {
      return failf("包 {} 的下载地址不是同源: {}", p.Name, *resolved);
    }
    p.URL = *resolved;
  }
  return listed;
}

Result<void> CloudClient::DownloadPackage(const std::string& url, const std::string& destination,
                                         std::stop_token cancel) {
  // Made only once the reply is a 200: a refusal's body never reaches the disk.
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, &std::fclose);
  auto discard = [&] {
    if (!file) return;
    file.reset();
    std::error_code ec;
    std::filesystem::remove(destination, ec);
  };
  int64_t received = 0;
  bool tooLarge = false;
  int refusedStatus = 0;
  std::string refusalHead;  // the first 512 bytes of a refusal, for its text
  HttpCall call;
  call.url = url;
  call.timeout = options_.downloadTimeout;
  // The address came from the list, checked to be of the list's origin; a redirect may not
  // take the download (and the bearer token) elsewhere.
  call.stayOnOrigin = true;
  if (cancel.stop_possible()) call.cancelled = [cancel] { return cancel.stop_requested(); };
  if (std::string token = Token(); !token.empty()) call.headers.push_back("Authorization: Bearer " + token);
  call.onHead = [&](int status, int64_t) -> Result<void> {
    if (status != 200) {
      refusedStatus = status;
      return {};
    }
    file.reset(std::fopen(destination.c_str(), "wb"));
    if (!file) return fail(pathError("open", destination, errno));
    return {};
  };
  call.sink = [&](std::string_view bytes) -> Result<void> {
    if (refusedStatus != 0) {
      refusalHead.append(bytes.substr(0, 512 - refusalHead.size()));
      if (refusalHead.size() >= 512) return fail("enough of a refusal");
      return {};
    }
    received += static_cast<int64_t>(bytes.size());
    if (received > kMaxPackageBytes) {
      tooLarge = true;
      return fail("too large");
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return fail(pathError("write", destination, errno));
    return {};
  };
  auto reply = perform(call);
  if (refusedStatus != 0) {
    discard();
    return fail(apiError(refusalText("", refusalHead, refusedStatus, 512), refusedStatus));
  }
  if (tooLarge) {
    discard();
    return failf("注入包超过 {}MB 上限，拒绝下载", kMaxPackageBytes / (1024 * 1024));
  }
  if (!reply) {
    discard();
    return fail(reply.error());
  }
  // On disk before success is reported: an update that follows must find the whole file.
  if (!flushToDisk(file.get())) {
    const int err = errno;
    discard();
    return fail(pathError("write", destination, err));
  }
  if (std::fclose(file.release()) != 0) {
    const int err = errno;
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return fail(pathError("close", destination, err));
  }
  return {};
}

}  // namespace vn::cloud
