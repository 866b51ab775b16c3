/*
 * Answers the account lookup interface from a vector handed over at construction. Both searches
 * scan it in list order and return a copy of the first match, or nullopt when none fits. Settings,
 * label and order do not consult the list: an unknown id also gets default settings, itself as
 * label and the unplaced order.
 */
#pragma once
// The accounts as the identity component reads them, for tests: a fixed list.
#include <vector>

#include "accounts/account_lookup.h"

namespace vn::identity::testing {

class FixedAccounts final : public accounts::AccountLookup {
 public:
  explicit FixedAccounts(std::vector<account::Account> accounts) : accounts_(std::move(accounts)) {}

  std::vector<account::Account> list() const override { return accounts_; }
  std::optional<account::Account> find(const std::string& id) const override {
    for (const auto& a : accounts_) {
      if (a.ID == id) return a;
    }
    return std::nullopt;
  }
  std::optional<account::Account> findByUID(std::string_view uid) const override {
    for (const auto& a : accounts_) {
      if (a.UID == uid) return a;
    }
    return std::nullopt;
  }
  accounts::Settings settingsOf(const std::string&) const override { return {}; }
  std::string labelOf(const std::string& id) const override { return id; }
  int orderOf(const std::string&) const override { return accounts::kUnplacedOrder; }

 private:
  std::vector<account::Account> accounts_;
};

}  // namespace vn::identity::testing
