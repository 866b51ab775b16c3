#pragma once
// When a period's edge is acted on: during the two minutes from its local time of day on the
// date of `now`. The window is never carried past midnight, so 23:59 fires only until
// 23:59:59.999 of the same date.
#include <chrono>
#include <string_view>

namespace vn::scheduler {

inline constexpr std::chrono::minutes kEdgeWindow{2};

// False for a text that is not a valid "HH:MM".
bool inWindow(std::chrono::system_clock::time_point now, std::string_view hhmm);

}  // namespace vn::scheduler
