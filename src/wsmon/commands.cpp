/*
 * Turns command ids into text for display: cmdDisplayName asks cmdIdName first and, when that
 * returns empty, falls back to the number, so 5 gives "PUSH_KICK_OUT" and an id outside the
 * switch, such as 7, gives "c=7".
 */
#include "wsmon/commands.h"

#include <fmt/format.h>

namespace vn::wsmon {

std::string_view cmdIdName(int32_t cmd) {
  switch (cmd) {
    case kCmdAck: return "ACK";
    case kCmdLogin: return "LOGIN";
    case kCmdUserDisconnect: return "USER_DISCONNECT";
    case kCmdPushKickOut: return "PUSH_KICK_OUT";
    case kCmdMarchInfo: return "MARCH_INFO";
    case kCmdUserMarchInfo: return "USER_MARCH_INFO";
    case kCmdPushTerritoryInfo: return "PUSH_TERRITORY_INFO";
    case kCmdPushRestartGame: return "PUSH_RESTART_GAME";
    default: return {};
  }
}

std::string cmdDisplayName(int32_t cmd) {
  std::string_view name = cmdIdName(cmd);
  if (!name.empty()) return std::string(name);
  return fmt::format("c={}", cmd);
}

}  // namespace vn::wsmon
