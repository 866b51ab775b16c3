#include "cloud/cloud_replies.h"

#include "base/json_read.h"
#include "base/strings.h"
#include "cloud/api_error.h"
#include "cloud/http_call.h"

namespace vn::cloud {
namespace {

using nlohmann::json;

// The first 200 bytes of the trimmed body, else the status phrase.
std::string bodyOrPhrase(std::string_view body, int status) {
  std::string_view trimmed = trimSpace(body);
  if (!trimmed.empty()) return std::string(trimmed.substr(0, 200));
  return std::string(reasonPhrase(status).substr(0, 200));
}

}  // namespace

Envelope decodeEnvelope(std::string_view body) {
  Envelope env;
  auto parsed = jsonread::parse(body);
  if (!parsed || !parsed->is_object()) return env;
  json& j = *parsed;
  env.success = jsonread::flagOr(j, "success", false);
  env.message = jsonread::textOr(j, "message");
  env.code = jsonread::textOr(j, "code");
  if (const json* v = jsonread::member(j, "loggedIn"); v && v->is_boolean()) env.loggedIn = v->get<bool>();
  if (const json* v = jsonread::member(j, "user")) env.user = *v;
  if (const json* v = jsonread::member(j, "data")) env.data = *v;
  if (const json* v = jsonread::member(j, "token"); v && v->is_string()) env.token = v->get<std::string>();
  env.whole = std::move(j);
  return env;
}

std::optional<Error> envelopeRefusal(const Envelope& env, std::string_view body, int status) {
  if (status < 400 && env.success) return std::nullopt;
  std::string message = env.message;
  if (message.empty() && env.loggedIn && !*env.loggedIn) message = "未登录";
  if (message.empty()) message = bodyOrPhrase(body, status);
  return apiError(std::move(message), status, env.code);
}

Result<User> decodeUserReply(const Envelope& env) {
  const json& payload = !env.user.is_null() ? env.user : env.data;
  if (payload.is_null()) return fail(apiError("服务端未返回数据", 200));
  if (!payload.is_object()) return failWrap("解析响应失败", Error("payload is not an object"));
  return userFromJson(payload);
}

Result<std::vector<Package>> decodePackageList(int status, std::string_view body) {
  auto parsed = jsonread::parse(body);
  const json j = parsed && parsed->is_object() ? std::move(*parsed) : json::object();
  if (status >= 400 || !jsonread::flagOr(j, "success", false)) {
    std::string message = jsonread::textOr(j, "message");
    if (message.empty()) message = bodyOrPhrase(body, status);
    return fail(apiError(std::move(message), status));
  }
  std::vector<Package> out;
  if (const json* list = jsonread::member(j, "packages"); list && list->is_array()) {
    for (const auto& item : *list) out.push_back(packageFromJson(item));
  }
  return out;
}

}  // namespace vn::cloud
