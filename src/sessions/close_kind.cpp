#include "sessions/close_kind.h"

#include "sessions/session_classify.h"
#include "wsmon/commands.h"
#include "wsmon/frame.h"

namespace vn::sessions {

namespace {

// Statuses that speak of the server going down rather than of this session.
constexpr int64_t kLoginServerMaintenance = 100;
constexpr int64_t kServerShutDown = 111;
constexpr int64_t kRestartClient = 132;
// The kick-out data the game sends for maintenance.
constexpr std::string_view kKickOutMaintenanceData = "100028";

}  // namespace

const char* closeKindName(CloseKind kind) {
  switch (kind) {
    case CloseKind::KickOut: return "kick-out";
    case CloseKind::Ban: return "ban";
    case CloseKind::Maintenance: return "maintenance";
    case CloseKind::LoginRefused: return "login-refused";
    case CloseKind::LinkLost: return "link-lost";
    case CloseKind::LoginTimeout: return "login-timeout";
    case CloseKind::StartFailed: return "start-failed";
    case CloseKind::BrowserGone: return "browser-gone";
    case CloseKind::RendererCrash: return "renderer-crash";
    case CloseKind::UserStop: return "user-stop";
    case CloseKind::ProgramExit: return "program-exit";
  }
  return "kick-out";
}

CloseKind closeKindOf(const wsmon::Frame& frame, const sessionEvent& event) {
  // Tested before the command, so a ban that arrives in a disconnect frame with status 111 is
  // still a Ban.
  if (event.Ban) return CloseKind::Ban;
  switch (frame.Cmd) {
    case wsmon::kCmdPushRestartGame:
      return CloseKind::Maintenance;
    case wsmon::kCmdLogin: {
      auto status = frameStatus(frame);
      // Status 132 is not in this pair, so at login it gives LoginRefused.
      return status == kLoginServerMaintenance || status == kServerShutDown ? CloseKind::Maintenance
                                                                             : CloseKind::LoginRefused;
    }
    case wsmon::kCmdUserDisconnect: {
      auto status = frameStatus(frame);
      // The pair differs from login's: 132 is maintenance here, while 100 gives KickOut.
      return status == kServerShutDown || status == kRestartClient ? CloseKind::Maintenance : CloseKind::KickOut;
    }
    case wsmon::kCmdPushKickOut: {
      auto json = frame.parseJSON();
      // The check of json comes first because a body that does not parse must not be dereferenced;
      // it counts as KickOut.
      bool maintenance = json && kickOutFields(*json, 0).data == kKickOutMaintenanceData;
      return maintenance ? CloseKind::Maintenance : CloseKind::KickOut;
    }
    default:
      return CloseKind::KickOut;
  }
}

}  // namespace vn::sessions
