#pragma once
// The text of accounts.json: a JSON array of account objects with a fixed key order,
// two-space indentation and no trailing newline. Credential values pass through as they
// stand in the file; sealing them is the store's business.
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "base/error.h"

namespace vn::account {

// A JSON null gives an empty list, and so do null entries in the array. Unknown keys are
// ignored; a value of the wrong type fails, as does anything but an array.
Result<std::vector<Account>> parseAccountsJson(std::string_view text);

std::string encodeAccountsJson(const std::vector<Account>& accounts);

}  // namespace vn::account
