#pragma once
// Why an account's instance ended, in the few classes a player's history sorts closes into:
// the game server's verdicts (kick-out, ban, maintenance, refused login), what the program
// noticed (lost link, login time-out, failed start, browser gone) and what the user did.
namespace vn::wsmon {
struct Frame;
}

namespace vn::sessions {

struct sessionEvent;

enum class CloseKind {
  KickOut,       // another terminal, idle, GM or server kick
  Ban,           // account or device banned
  Maintenance,   // server maintenance, shut-down or a restart request
  LoginRefused,  // the login answer refused the session (bad or expired credential, ...)
  LinkLost,      // no server message for too long
  LoginTimeout,  // the game never left its loading scene
  StartFailed,   // a start step failed before the game loaded
  BrowserGone,   // the browser or its DevTools connection went away
  RendererCrash, // the game page's renderer process crashed
  UserStop,      // stopped by the user (one account, a selection or all)
  ProgramExit,   // the program ended
};

// Stable lower-case names ("kick-out", "ban", ...), as files and the page use them.
const char* closeKindName(CloseKind kind);

// The class of a close the session watch decided on for one frame (event.Stop is set).
CloseKind closeKindOf(const wsmon::Frame& frame, const sessionEvent& event);

}  // namespace vn::sessions
