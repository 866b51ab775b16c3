#pragma once
// The text of accounts.json: a JSON array of account objects with a fixed key order,
// two-space indentation and no trailing newline. Credential values pass through as they
// stand in the file; sealing them is the store's business.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "base/error.h"

namespace vn::account {

// A JSON null gives an empty list, and so do null entries in the array. Unknown keys are
// ignored; a value of the wrong type fails, as does anything but an array. A record without a
// profileDir (written by an earlier version) gets its id as folder name.
Result<std::vector<Account>> parseAccountsJson(std::string_view text);

std::string encodeAccountsJson(const std::vector<Account>& accounts);

// Sets the account's keys on o in the file's order, leaving out the empty optional ones; the
// account views the user interface gets start with the same keys.
void putAccountFields(nlohmann::ordered_json& o, const Account& a);

}  // namespace vn::account
