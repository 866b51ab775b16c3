#pragma once
// The address every game page is navigated to. Path and query are the game's; the origin (the
// game operator's web host) can be pointed elsewhere, e.g. at a stand-in game, through the
// environment variable VN_GAME_ORIGIN ("scheme://host[:port]").
#include <string>
#include <string_view>

namespace vn::inject {

inline constexpr std::string_view kGameOriginEnv = "VN_GAME_ORIGIN";
inline constexpr std::string_view kDefaultGameOrigin = "https://topwar.rivergame.net";
inline constexpr std::string_view kGameEntryPath = "/webgame/index.html";
inline constexpr std::string_view kGameEntryQuery = "appkey=&pf=webgame&pfid=webgame";

// origin + path + "?" + query; trailing slashes of the origin are dropped.
std::string gameEntryURLFor(std::string_view origin);
// VN_GAME_ORIGIN when that is set and not blank, else the default origin.
std::string gameOrigin();
// The entry URL on gameOrigin().
std::string gameEntryURL();

}  // namespace vn::inject
