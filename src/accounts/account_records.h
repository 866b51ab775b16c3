#pragma once
// What other components may change in the stored accounts: a new account, a renewed
// credential, the time of the last login. Each change is saved to accounts.json before the
// call returns and announced to the accounts' listeners.
#include <cstdint>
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
  // Takes the fields of a copy held elsewhere (name, server, credential, expiry, last login,
  // avatar, QQ grant; empty ones are skipped), but only while the stored credential expires
  // before the copy's: decided under the store's lock, so a credential renewed meanwhile
  // stays. True when taken.
  virtual Result<bool> adoptNewerCredential(const std::string& id, const account::Account& copy) = 0;
};

}  // namespace vn::accounts
