#pragma once
// A diagnostic page script registered for every new document of a started account: it only
// reports, never acts. It writes "[VN-LOGIN] 已进入 <scene>" to the page console once the game
// leaves its loading scene, and after 30 seconds still in "Launch" one line with what the
// game's login state looks like (intervening there would make the game create a guest).
#include <string_view>

namespace vn::sessions {

std::string_view launchWatchScript();

}  // namespace vn::sessions
