#pragma once
// The row the user interface lists for one account: the stored account with its live state,
// credential summary and settings.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"
#include "service/runtime.h"
#include "service/settings.h"

namespace vn::service {

// A credential counts as valid for 30 days from the token's creation.
inline constexpr int64_t kCredentialLifetimeMs = 2'592'000'000;

struct AccountView : account::Account {
  InstanceState State = InstanceState::Stopped;  // "stopped" without a record
  int Port = 0;
  std::string Scene;
  bool TokenOK = false;
  std::string LastError;
  int64_t StartedAt = 0;  // Unix ms when online, else 0
  bool LinkDown = false;
  int64_t CredentialExpireAt = 0;  // 0 when the token has no readable creation time
  std::string LoginMethod;         // label of the token's platform; empty when unknown
  service::Settings Settings;
};

// "微信", "QQ", "抖音", "手机" for the platforms that have a label, otherwise the code itself.
std::string loginMethodLabel(std::string_view platform);

// runtime may be null (never started); the caller holds the service lock while its fields
// are read.
AccountView makeAccountView(const account::Account& account, const Runtime* runtime, const Settings& settings);

// Keys in the order of the account's own keys, then the live ones; empty optional keys left out.
void to_json(nlohmann::ordered_json& j, const AccountView& v);

}  // namespace vn::service
