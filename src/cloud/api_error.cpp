/*
 * Builds errors for refused server calls and classifies them later. apiError attaches an
 * ApiRefusal, which the three predicates read back through refusalOf; where it finds none, they
 * answer false. Transport failures are worded separately by friendlyNetErr, which keeps the
 * original error as the cause.
 */
#include "cloud/api_error.h"

#include <array>

#include "cloud/http_call.h"

namespace vn::cloud {
namespace {

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

std::string refusalText(const ApiRefusal& r) {
  if (!r.message.empty()) return r.message;
  if (auto phrase = reasonPhrase(r.status); !phrase.empty()) return std::string(phrase);
  return "请求失败";
}

}  // namespace

Error apiError(std::string message, int status, std::string code) {
  ApiRefusal r{std::move(message), status, std::move(code)};
  // The text must be taken before r is moved into the detail.
  std::string text = refusalText(r);
  return Error::withDetail(std::move(text), std::move(r));
}

const ApiRefusal* refusalOf(const Error& e) { return e.detail<ApiRefusal>(); }

Error friendlyNetErr(const Error& failure) {
  // Null when the failure carries no transport detail; the general message at the end then
  // applies.
  const auto* kind = failure.detail<TransportFailure>();
  if (kind && *kind == TransportFailure::resolve) {
    return Error::withCause("连不上服务器（域名解析失败），请检查网络或服务器地址后重试", failure);
  }
  if (kind && *kind == TransportFailure::timeout) return Error::withCause("连接服务器超时，请检查网络后重试", failure);
  return Error::withCause("连不上服务器，请检查网络或服务器地址后重试", failure);
}

bool isAuthErr(const Error& e) {
  const ApiRefusal* r = refusalOf(e);
  if (!r) return false;
  if (r->status == 401 || r->status == 403) return true;
  // Checked before the wording, so a 500 saying "未登录" is no login error, while a 400 saying it is.
  if (r->status >= 500) return false;
  return containsAny(refusalText(*r), {"未登录", "请先登录", "登录已过期", "未授权"});
}

bool isCredErr(const Error& e) {
  const ApiRefusal* r = refusalOf(e);
  if (!r) return false;
  if (r->status == 401 || r->status == 403) return true;
  // Here the wording counts for 5xx too, unlike in isAuthErr.
  return containsAny(refusalText(*r), {"密码", "用户名", "不存在", "禁用", "停用"});
}

bool isSessionRevoked(const Error& e) {
  const ApiRefusal* r = refusalOf(e);
  // The code alone decides; status and message play no part.
  return r && r->code == kSessionRevoked;
}

const Error& errNotLoggedIn() {
  static const Error e = Error::sentinel("未登录");
  return e;
}

}  // namespace vn::cloud
