#pragma once
// The row the user interface lists for one account: the stored account with its live state,
// credential summary and settings.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"
#include "sessions/runtime.h"
#include "accounts/settings.h"

namespace vn::desktop {

struct AccountView : account::Account {
  sessions::InstanceState State = sessions::InstanceState::Stopped;  // "stopped" without a record
  int Port = 0;
  std::string Scene;
  bool TokenOK = false;
  std::string LastError;
  int64_t StartedAt = 0;  // Unix ms when online, else 0
  bool LinkDown = false;
  int64_t ReloginAt = 0;        // Unix ms when an armed re-login is due, else 0
  bool ReloginBackoff = false;  // that wait grew because another terminal keeps logging in
  int64_t CredentialExpireAt = 0;  // 0 when the token has no readable creation time
  std::string LoginMethod;         // label of the token's platform; empty when unknown
  bool DeletedElsewhere = false;   // gone from the cloud after this machine had seen it there
  accounts::Settings Settings;
};

// status is null for an account that has no run-time record.
AccountView makeAccountView(const account::Account& account, const sessions::InstanceStatus* status,
                            const accounts::Settings& settings);

// Keys in the order of the account's own keys, then the live ones; empty optional keys left out.
void to_json(nlohmann::ordered_json& j, const AccountView& v);

}  // namespace vn::desktop
