#pragma once
// What a running page's profile changes in the stored account.
#include <optional>

#include "account/account.h"
#include "inject/collect_script.h"
#include "refresh/token_renewal.h"

namespace vn::refresh {

struct ProfileChange {
  // Only name, server, avatar, credential and its expiry; empty fields stay as stored.
  account::Account patch;
  std::optional<TokenRenewal> renewal;

  bool empty() const { return patch == account::Account{}; }
};

// Each of name, server and avatar when the page knows it and it differs from the stored value
// (the name only while the user has not named the account), and a newer credential. The QQ
// authorisation and everything else are left alone.
ProfileChange profileChange(const account::Account& stored, const inject::CollectResult& page);

}  // namespace vn::refresh
