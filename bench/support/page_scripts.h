#pragma once
// Writes the page scripts each account gets at a start (its login script and the launch
// watch; the operations library and the game panel come from assets/) with the accounts'
// tokens, so that a Node reference registers exactly the same ones.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vn::bench {

// accounts: (uid, token) pairs. Writes login-<uid>.js, launch-watch.js and accounts.json.
// Returns 0, or 1 when a token does not parse.
int writePageScripts(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& accounts);

}  // namespace vn::bench
