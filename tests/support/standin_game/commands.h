#pragma once
// Command numbers of the game protocol that the stand-in speaks. The first ones are the
// game's own; player info and map window are the stand-in's invention for what the real
// game does with commands of its own.
#include <cstdint>

namespace vn::standin::cmd {

inline constexpr int32_t kAck = 0;
inline constexpr int32_t kLogin = 1;
inline constexpr int32_t kUserDisconnect = 2;
inline constexpr int32_t kPushKickOut = 5;
inline constexpr int32_t kMarchInfo = 10007;
inline constexpr int32_t kPushTerritoryInfo = 10020;
inline constexpr int32_t kPushRestartGame = 13001;
inline constexpr int32_t kPlayerInfo = 20001;
inline constexpr int32_t kMapWindow = 20002;

}  // namespace vn::standin::cmd
