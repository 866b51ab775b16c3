#include "selfupdate/update_check.h"

#include <cstdlib>

#include "base/json_read.h"
#include "base/strings.h"
#include "cloud/http_call.h"
#include "selfupdate/installer_names.h"
#include "selfupdate/version.h"
#include "trust/download_url.h"

namespace vn::selfupdate {
namespace {

// The installer's address made absolute and allowed to carry code.
Result<std::string> installerURL(const std::string& endpoint, const std::string& raw) {
  auto url = resolveResourceURL(endpoint, raw);
  if (!url) return url;
  if (auto allowed = trust::checkDownloadUrl(*url); !allowed) return fail(allowed.error());
  return url;
}

Result<std::vector<UpdateResource>> resourcesOf(const nlohmann::json& reply) {
  std::vector<UpdateResource> out;
  const nlohmann::json* resources = jsonread::member(reply, "resources");
  if (!resources || resources->is_null()) return out;
  if (!resources->is_array()) return fail("resources 不是数组");
  for (const auto& item : *resources) {
    auto r = resourceFromJson(item);
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

std::string textField(const nlohmann::json& reply, const char* key) {
  return std::string(trimSpace(jsonread::textOr(reply, key)));
}

}  // namespace

std::string updateEndpoint(std::string_view serverAddress, std::string_view defaultServer) {
  if (const char* env = std::getenv("VN_UPDATE_URL")) {
    if (std::string_view url = trimSpace(env); !url.empty()) return std::string(url);
  }
  std::string base(trimSpace(serverAddress));
  if (base.empty()) base = std::string(defaultServer);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/version";
}

Result<UpdateInfo> fetchUpdateInfo(const std::string& endpoint, const std::string& currentVersion,
                                   const InstallerPlatform& platform) {
  if (endpoint.empty()) return failWrap("构造版本请求失败", Error("地址为空"));
  // The reply names the installer and the digest it is accepted on: it must come over the
  // same kind of channel as the installer itself.
  if (auto allowed = trust::checkDownloadUrl(endpoint); !allowed) return failWrap("构造版本请求失败", allowed.error());
  cloud::HttpCall call;
  call.url = endpoint;
  call.headers = {"User-Agent: vn-desktop/" + currentVersion};
  call.timeout = kVersionCheckTimeout;
  call.maxBody = kMaxVersionReplyBytes;
  auto reply = cloud::perform(call);
  if (!reply) return failWrap("请求版本接口失败", reply.error());
  if (reply->status != 200) {
    return failf("版本接口 HTTP {}: {}", reply->status, trimSpace(std::string_view(reply->body).substr(0, 512)));
  }
  return parseVersionReply(reply->body, endpoint, currentVersion, platform);
}

Result<UpdateInfo> parseVersionReply(std::string_view text, const std::string& endpoint,
                                     const std::string& currentVersion, const InstallerPlatform& platform) {
  auto parsed = jsonread::parse(text);
  if (!parsed) return failWrap("解析版本接口失败", Error("回复不是 JSON"));
  if (!parsed->is_object()) return failWrap("解析版本接口失败", Error("回复不是对象"));
  const nlohmann::json& body = *parsed;
  if (!jsonread::flagOr(body, "success", true)) {
    const std::string message = textField(body, "message");
    return fail("版本接口: " + (message.empty() ? std::string("服务器返回 success=false") : message));
  }
  auto resources = resourcesOf(body);
  if (!resources) return failWrap("解析版本接口失败", resources.error());

  UpdateInfo info;
  info.latestVersion = textField(body, "version");
  if (info.latestVersion.empty()) return fail("版本接口没有返回 version");
  const int cmp = compareVersions(info.latestVersion, currentVersion);
  info.hasUpdate = cmp > 0;
  info.localNewer = cmp < 0;
  info.currentVersion = currentVersion;
  info.updatedAt = textField(body, "updatedAt");
  if (auto chosen = pickInstaller(*resources, info.latestVersion, platform)) {
    auto url = installerURL(endpoint, chosen->url);
    if (url) {
      chosen->url = *url;
      info.resource = std::move(chosen);
    } else if (info.hasUpdate) {
      return fail(url.error());
    }
  }
  if (info.hasUpdate && !info.resource) {
    return failf("服务器发布了新版本，但没有提供可用的安装包（{}）", platform.extension);
  }
  return info;
}

}  // namespace vn::selfupdate
