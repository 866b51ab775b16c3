#pragma once
// What the accounts component announces. Listeners are called on the thread that made the
// change, after it is saved and without any lock of the component held; they may call back.
#include <string>

#include "account/account.h"
#include "accounts/settings.h"

namespace vn::accounts {

class AccountsListener {
 public:
  virtual ~AccountsListener() = default;

  // The stored accounts changed (added, renamed, reordered, a new credential, a login).
  virtual void accountsChanged() {}
  // The account was added, or a capture or an import gave a stored one a new credential: for
  // the user it was (re-)added. Announced before accountsChanged.
  virtual void accountAdded(const account::Account&) {}
  // The account is about to be removed: whatever runs for it must end now, and whatever must
  // know of the removal before any other thread can see it made (the sync's tombstone) is
  // recorded now. The removal waits for every listener.
  virtual void accountRemoving(const account::Account&) {}
  // The account is gone from accounts.json and settings.json.
  virtual void accountRemoved(const account::Account&) {}
  // The account's settings were saved.
  virtual void settingsSaved(const std::string& /*id*/, const Settings&) {}
  // The account was given a new credential (a capture or an import of a known uid, a renewal).
  virtual void credentialRenewed(const std::string& /*id*/) {}
};

}  // namespace vn::accounts
