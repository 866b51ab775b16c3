#include "desktop/account_view.h"

#include "account/account_file.h"
#include "account/token.h"
#include "base/time.h"

namespace vn::desktop {

AccountView makeAccountView(const account::Account& account, const sessions::InstanceStatus* runtime,
                            const accounts::Settings& settings) {
  AccountView v;
  static_cast<account::Account&>(v) = account;
  v.TokenOK = account.TokenValid();
  if (auto info = account::ParseToken(account.ServerInfoToken)) {
    if (info->CreateAt != 0) v.CredentialExpireAt = info->CreateAt + account::kCredentialLifetimeMs;
    v.LoginMethod = account::loginMethodLabel(info->Platform);
  }
  v.Settings = settings;
  if (runtime) {
    v.State = runtime->state;
    v.Port = runtime->port;
    v.Scene = runtime->scene;
    v.LastError = runtime->err;
    if (runtime->state == sessions::InstanceState::Online) v.StartedAt = toUnixMs(runtime->onlineAt);
    v.LinkDown = runtime->linkDown;
    if (runtime->reloginAt != std::chrono::system_clock::time_point{}) {
      v.ReloginAt = toUnixMs(runtime->reloginAt);
      v.ReloginBackoff = runtime->reloginBackoff;
    }
  }
  return v;
}

void to_json(nlohmann::ordered_json& j, const AccountView& v) {
  j = nlohmann::ordered_json::object();
  account::putAccountFields(j, v);
  j["state"] = sessions::stateName(v.State);
  j["port"] = v.Port;
  j["scene"] = v.Scene;
  j["tokenOk"] = v.TokenOK;
  if (!v.LastError.empty()) j["lastError"] = v.LastError;
  if (v.StartedAt != 0) j["startedAt"] = v.StartedAt;
  if (v.LinkDown) j["linkDown"] = true;
  if (v.ReloginAt != 0) j["reloginAt"] = v.ReloginAt;
  if (v.ReloginBackoff) j["reloginBackoff"] = true;
  j["credentialExpireAt"] = v.CredentialExpireAt;
  if (!v.LoginMethod.empty()) j["loginMethod"] = v.LoginMethod;
  if (v.DeletedElsewhere) j["deletedElsewhere"] = true;
  j["settings"] = accounts::settingsToJson(v.Settings);
}

}  // namespace vn::desktop
