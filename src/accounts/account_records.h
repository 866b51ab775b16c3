#pragma once
// What other components may change in the stored accounts: a new account, a renewed
// credential, the time of the last login. Each change is saved to accounts.json before the
// call returns and announced to the accounts' listeners.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "account/account.h"
#include "base/error.h"

namespace vn::accounts {

// A credential as the game issued it, with what goes with it.
struct Credential {
  std::string ServerInfoToken;
  std::string QQAccessToken;
  std::string QQOpenid;
};

// A change worked out from the stored account: the account as it was, the patch applied (empty
// when nothing changed) and whether accounts.json now holds it.
struct StoredChange {
  account::Account before;
  account::Account patch;
  Result<void> saved;
};

class AccountRecords {
 public:
  virtual ~AccountRecords() = default;

  // Stores a new account; an empty ProfileDir is named after its uid. Returns the account as
  // stored (with its id and place).
  virtual Result<account::Account> addAccount(account::Account fresh) = 0;
  // Gives the account a new credential (its expiry follows the token) and records the login
  // time. Name, server, avatar and profile stay as they are.
  virtual Result<void> renewCredential(const std::string& id, const Credential& credential, int64_t loginAtMs) = 0;
  // The account came online at the given time; failures are logged under logTag, not returned.
  virtual void recordLogin(const std::string& id, int64_t loginAtMs, std::string_view logTag) = 0;
  // Works out a patch from the account as stored at this very moment and applies it in the
  // same step, so a concurrent change (the user's rename, a renewed credential) is never
  // overwritten by a decision taken on an older copy. Saved and announced only when the patch
  // carries anything. Fails only when the account is unknown.
  virtual Result<StoredChange> updateFromStored(
      const std::string& id, const std::function<account::Account(const account::Account& stored)>& decide) = 0;
};

}  // namespace vn::accounts
