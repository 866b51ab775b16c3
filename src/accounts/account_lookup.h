#pragma once
// What other components may read about the stored accounts: the accounts themselves, their
// run options and the label that names an account in log lines and task logs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "accounts/settings.h"

namespace vn::accounts {

// Where an account without a place sorts: after every real place.
inline constexpr int kUnplacedOrder = 1 << 30;

class AccountLookup {
 public:
  virtual ~AccountLookup() = default;

  // Copies in display order.
  virtual std::vector<account::Account> list() const = 0;
  virtual std::optional<account::Account> find(const std::string& id) const = 0;
  virtual std::optional<account::Account> findByUID(std::string_view uid) const = 0;
  // A copy of the account's settings, or the defaults when none are stored.
  virtual Settings settingsOf(const std::string& id) const = 0;
  // The account's profileDir, else its id.
  virtual std::string labelOf(const std::string& id) const = 0;
  // The account's place, or kUnplacedOrder for unknown accounts and those without one.
  virtual int orderOf(const std::string& id) const = 0;
};

}  // namespace vn::accounts
