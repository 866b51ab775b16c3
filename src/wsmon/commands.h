#pragma once
// The game's command ids that the program reacts to or shows by name.
#include <cstdint>
#include <string>
#include <string_view>

namespace vn::wsmon {

inline constexpr int32_t kCmdAck = 0;
inline constexpr int32_t kCmdLogin = 1;
inline constexpr int32_t kCmdUserDisconnect = 2;
inline constexpr int32_t kCmdPushKickOut = 5;
inline constexpr int32_t kCmdMarchInfo = 10007;
inline constexpr int32_t kCmdUserMarchInfo = 10019;
inline constexpr int32_t kCmdPushTerritoryInfo = 10020;
inline constexpr int32_t kCmdPushRestartGame = 13001;

// The fixed name of a command ("PUSH_KICK_OUT"), or empty when it has none.
std::string_view cmdIdName(int32_t cmd);
// The name, or "c=" and the decimal id for a command without one ("c=-3").
std::string cmdDisplayName(int32_t cmd);

}  // namespace vn::wsmon
