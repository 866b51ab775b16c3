/*
 * Turns each (uid, token) pair into a login script built from the parsed token, then adds the
 * launch watch and a JSON list of the pairs.
 */
#include "bench/support/page_scripts.h"

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "account/token.h"
#include "inject/login_script.h"
#include "sessions/launch_watch_script.h"

namespace vn::bench {

int writePageScripts(const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::string>>& accounts) {
  std::filesystem::create_directories(dir);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [uid, token] : accounts) {
    auto info = account::ParseToken(token);
    // The first bad token ends the work: login scripts already written stay, but launch-watch.js
    // and accounts.json are not written.
    if (!info) return 1;
    std::ofstream(dir / fmt::format("login-{}.js", uid))
        << inject::LoginScript({token, info->ServerID, info->WSURL, info->Platform, "", ""});
    list.push_back({{"uid", uid}, {"token", token}});
  }
  std::ofstream(dir / "launch-watch.js") << sessions::launchWatchScript();
  std::ofstream(dir / "accounts.json") << list.dump(1);
  return 0;
}

}  // namespace vn::bench
