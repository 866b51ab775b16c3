#include "cloud/cloud_client.h"

#include "base/json_read.h"
#include "base/log.h"
#include "base/strings.h"
#include "cloud/api_error.h"
#include "cloud/cloud_replies.h"
#include "cloud/http_call.h"
#include "cloud/url.h"
#include "cloud/version_info.h"

namespace vn::cloud {
namespace {

using nlohmann::json;

constexpr const char* kLoginPath = "/api/login";

std::string trimBase(std::string base) {
  std::string out(trimSpace(base));
  while (out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace

CloudClient::CloudClient(std::string base, Options options)
    : base_(trimBase(std::move(base))), options_(options), cookies_(std::make_shared<CookieJar>()) {}

void CloudClient::SetToken(std::string token) {
  std::unique_lock lk(tokenMu_);
  token_ = std::move(token);
}

std::string CloudClient::Token() const {
  std::shared_lock lk(tokenMu_);
  return token_;
}

std::vector<CookieKV> CloudClient::Cookies() const { return cookies_->cookiesFor(base_); }

void CloudClient::SetCookies(const std::vector<CookieKV>& cookies) { cookies_->set(base_, cookies); }

Result<Envelope> CloudClient::doEnvelope(const std::string& method, const std::string& path,
                                         const std::optional<json>& body) {
  HttpCall call;
  call.method = method;
  call.url = base_ + path;
  call.timeout = options_.timeout;
  call.maxBody = kMaxReplyBytes;
  call.cookies = cookies_->share();
  if (body) {
    try {
      call.body = body->dump();
    } catch (const json::exception& e) {
      return fail(Error(e.what()));
    }
    call.headers.push_back("Content-Type: application/json");
  }
  auto [clientVersion, injectVersion] = versionInfo();
  if (!clientVersion.empty()) call.headers.push_back("X-Client-Version: " + clientVersion);
  if (!injectVersion.empty()) call.headers.push_back("X-Inject-Version: " + injectVersion);
  const std::string token = Token();
  if (!token.empty() && path.substr(0, path.find('?')) != kLoginPath) {
    call.headers.push_back("Authorization: Bearer " + token);
  }
  auto reply = perform(call);
  if (!reply) {
    logf("[授权] {} {} 请求失败: {}", method, path, reply.error());
    return fail(friendlyNetErr(reply.error()));
  }
  Envelope env = decodeEnvelope(reply->body);
  if (auto refusal = envelopeRefusal(env, reply->body, reply->status)) {
    logf("[授权] {} {} 失败（HTTP {}）: {}", method, path, reply->status, refusal->message());
    return fail(std::move(*refusal));
  }
  if (env.token && !env.token->empty()) SetToken(*env.token);
  return env;
}

Result<User> CloudClient::userCall(const std::string& method, const std::string& path, const std::optional<json>& body) {
  auto env = doEnvelope(method, path, body);
  if (!env) return fail(env.error());
  return decodeUserReply(*env);
}

Result<User> CloudClient::Login(const std::string& username, const std::string& password) {
  auto user = userCall("POST", kLoginPath, json{{"username", username}, {"password", password}});
  if (!user) return user;
  if (user->ID == 0 || user->Username.empty()) return fail("服务端未返回用户信息");
  return user;
}

Result<void> CloudClient::Logout() {
  auto env = doEnvelope("POST", "/api/logout");
  if (!env && !isAuthErr(env.error())) return fail(env.error());
  return {};
}

Result<User> CloudClient::Me() { return userCall("GET", "/api/me"); }

Result<CloudAccountList> CloudClient::ListAccountsInfo(int64_t userId) {
  auto env = doEnvelope("GET", "/api/accounts?userId=" + std::to_string(userId));
  if (!env) return fail(env.error());
  CloudAccountList out;
  out.userId = userId;
  out.server = base_;
  if (!env->data.is_null()) {
    if (!env->data.is_array()) return failWrap("解析账号列表失败", Error("data 不是列表"));
    for (const auto& row : env->data) {
      if (!row.is_object()) return failWrap("解析账号列表失败", Error("其中一行不是对象"));
      out.rows.push_back(cloudAccountFromJson(row));
    }
  }
  // Some services list deleted uids beside the rows; nothing else about the reply depends on
  // it, so an entry of another shape is passed over and never fails the listing.
  if (const json* deleted = jsonread::member(env->whole, "deleted"); deleted && deleted->is_array()) {
    for (const auto& d : *deleted) {
      std::string uid = jsonread::textOr(d, "uid");
      if (uid.empty()) continue;
      out.deleted.push_back({std::move(uid), jsonread::integerOr(d, "deletedAt", 0)});
    }
  }
  return out;
}

Result<void> CloudClient::CreateAccount(int64_t userId, const CloudAccount& a) {
  json body{{"userId", userId},
            {"name", a.Name},
            {"uid", a.UID},
            {"serverId", a.ServerID},
            {"profileDir", a.ProfileDir},
            {"lastLoginAt", a.LastLoginAt},
            {"serverInfoToken", a.ServerInfoToken},
            {"tokenExpireAt", a.TokenExpireAt},
            {"avatar", a.Avatar},
            {"qqAccessToken", a.QQAccessToken},
            {"qqOpenid", a.QQOpenid}};
  if (!a.ID.empty()) body["id"] = a.ID;
  auto env = doEnvelope("POST", "/api/accounts", body);
  if (!env) return fail(env.error());
  return {};
}

Result<void> CloudClient::UpdateAccount(const std::string& accountId, const json& patch) {
  auto env = doEnvelope("PUT", "/api/accounts/" + escapeComponent(accountId), patch);
  if (!env) return fail(env.error());
  return {};
}

Result<void> CloudClient::DeleteAccount(const std::string& accountId) {
  auto env = doEnvelope("DELETE", "/api/accounts/" + escapeComponent(accountId));
  if (!env) return fail(env.error());
  return {};
}

}  // namespace vn::cloud
