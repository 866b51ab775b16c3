#pragma once
// Command numbers of the game protocol that the stand-in speaks. The game's own are the ones
// the program knows; player info and map window are the stand-in's invention for what the
// real game does with commands of its own.
#include <cstdint>

#include "wsmon/commands.h"

namespace vn::standin::cmd {

inline constexpr int32_t kAck = wsmon::kCmdAck;
inline constexpr int32_t kLogin = wsmon::kCmdLogin;
inline constexpr int32_t kUserDisconnect = wsmon::kCmdUserDisconnect;
inline constexpr int32_t kPushKickOut = wsmon::kCmdPushKickOut;
inline constexpr int32_t kMarchInfo = wsmon::kCmdMarchInfo;
inline constexpr int32_t kPushTerritoryInfo = wsmon::kCmdPushTerritoryInfo;
inline constexpr int32_t kPushRestartGame = wsmon::kCmdPushRestartGame;

inline constexpr int32_t kPlayerInfo = 20001;
inline constexpr int32_t kMapWindow = 20002;

}  // namespace vn::standin::cmd
