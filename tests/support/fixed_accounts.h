#pragma once
// A fixed list of accounts behind the accounts' read interface, for components that only
// look accounts up (no accounts.json, no sealed credentials).
#include <algorithm>
#include <vector>

#include "accounts/account_lookup.h"

namespace vn::testing {

class FixedAccounts final : public accounts::AccountLookup {
 public:
  explicit FixedAccounts(std::vector<account::Account> accounts) : accounts_(std::move(accounts)) {}

  std::vector<account::Account> list() const override { return accounts_; }
  std::optional<account::Account> find(const std::string& id) const override {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const auto& a) { return a.ID == id; });
    return it == accounts_.end() ? std::nullopt : std::optional(*it);
  }
  std::optional<account::Account> findByUID(std::string_view uid) const override {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const auto& a) { return a.UID == uid; });
    return it == accounts_.end() ? std::nullopt : std::optional(*it);
  }
  accounts::Settings settingsOf(const std::string&) const override { return accounts::Settings::defaults(); }
  std::string labelOf(const std::string& id) const override {
    auto a = find(id);
    return a && !a->ProfileDir.empty() ? a->ProfileDir : id;
  }
  int orderOf(const std::string&) const override { return accounts::kUnplacedOrder; }

 private:
  std::vector<account::Account> accounts_;
};

// An account with the given id, uid and profile folder (its label).
inline account::Account fixedAccount(std::string id, std::string uid, std::string profileDir, std::string name = {}) {
  account::Account a;
  a.ID = std::move(id);
  a.UID = std::move(uid);
  a.ProfileDir = std::move(profileDir);
  a.Name = std::move(name);
  return a;
}

}  // namespace vn::testing
