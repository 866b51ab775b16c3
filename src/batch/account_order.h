#pragma once
// The order in which batches handle accounts: the account's place in the list, accounts
// without one (and ids the store does not know) after every placed account.
#include <string>
#include <vector>

#include "accounts/account_lookup.h"

namespace vn::batch {

int accountOrder(const accounts::AccountLookup& accounts, const std::string& id);

// Stable: ids with the same order keep the order in which they were given.
void sortIDsByOrder(const accounts::AccountLookup& accounts, std::vector<std::string>& ids);

}  // namespace vn::batch
