/*
 * Combines a stored account, its run-time record and its settings into one row, and writes that
 * row as JSON. The token is parsed afresh for each row to derive the credential's expiry and the
 * login label.
 */
#include "service/account_view.h"

#include <array>
#include <utility>

#include "account/account_file.h"
#include "account/token.h"
#include "base/time.h"

namespace vn::service {

std::string loginMethodLabel(std::string_view platform) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLabels{{
      {"wx", "微信"},
      {"appwx", "微信"},
      {"webgame", "微信"},
      {"appqq", "QQ"},
      {"qqgame", "QQ"},
      {"qqmini", "QQ"},
      {"qqwanba", "QQ"},
      {"webgameqq", "QQ"},
      {"appdouyin", "抖音"},
      {"appmobile", "手机"},
  }};
  for (const auto& [code, label] : kLabels) {
    if (code == platform) return std::string(label);
  }
  return std::string(platform);
}

AccountView makeAccountView(const account::Account& account, const Runtime* runtime, const Settings& settings) {
  AccountView v;
  // Assigns only the base part; the fields the view adds keep their defaults until set below.
  static_cast<account::Account&>(v) = account;
  v.TokenOK = account.TokenValid();
  if (auto info = account::ParseToken(account.ServerInfoToken)) {
    // A creation time of 1,000,000 gives 2,593,000,000. A token that does not parse leaves both
    // the expiry and the label unset.
    if (info->CreateAt != 0) v.CredentialExpireAt = info->CreateAt + kCredentialLifetimeMs;
    v.LoginMethod = loginMethodLabel(info->Platform);
  }
  v.Settings = settings;
  if (runtime) {
    v.State = runtime->state;
    v.Port = runtime->port;
    v.Scene = runtime->scene;
    v.LastError = runtime->err;
    // Any other state leaves StartedAt at 0, and to_json then omits the key.
    if (runtime->state == InstanceState::Online) v.StartedAt = toUnixMs(runtime->onlineAt);
    v.LinkDown = runtime->linkDown;
  }
  return v;
}

void to_json(nlohmann::ordered_json& j, const AccountView& v) {
  // ordered_json keeps insertion order, so the order of these statements is the order of the keys.
  j = nlohmann::ordered_json::object();
  account::putAccountFields(j, v);
  j["state"] = stateName(v.State);
  j["port"] = v.Port;
  j["scene"] = v.Scene;
  j["tokenOk"] = v.TokenOK;
  if (!v.LastError.empty()) j["lastError"] = v.LastError;
  if (v.StartedAt != 0) j["startedAt"] = v.StartedAt;
  if (v.LinkDown) j["linkDown"] = true;
  j["credentialExpireAt"] = v.CredentialExpireAt;
  if (!v.LoginMethod.empty()) j["loginMethod"] = v.LoginMethod;
  j["settings"] = settingsToJson(v.Settings);
}

}  // namespace vn::service
