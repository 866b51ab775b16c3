#pragma once
// How long an account waits before it logs in again after a close, or whether it does at all.
// The game server's verdicts (kick-outs, maintenance, refused logins) wait the account's
// interval from the close; a failure on our side (a crashed browser or renderer, a lost game
// connection, a login that timed out outside maintenance) is retried soon and then less and
// less often; a ban never, and neither does a window the user closed. An account thrown out
// by another terminal again and again waits longer each time, so a person playing it on a
// phone is left in peace. Pure: the caller keeps the history and the clock.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/settings.h"
#include "platform/process.h"
#include "sessions/close_kind.h"

namespace vn::sessions {

using ReloginClock = std::chrono::system_clock;

// The first retry after a failure on our side; repeats double it up to the account's interval.
inline constexpr std::chrono::seconds kOwnFaultFirstWait{30};
// A failure this soon after the account was due back counts as a repeat.
inline constexpr std::chrono::hours kOwnFaultRepeatWindow{1};
// Another terminal's login this soon after the account was due back counts as a repeat.
inline constexpr std::chrono::minutes kDuplicateLoginRepeatWindow{30};
inline constexpr std::chrono::hours kDuplicateLoginMaxWait{2};

// The close reason of another terminal's login.
inline constexpr std::string_view kDuplicateLoginReason = "其他终端登录（账号重复登录）";

// What is known of a close when the re-login is decided.
struct CloseFacts {
  CloseKind kind = CloseKind::KickOut;
  std::string reason;
  bool headless = false;
  // For a browser that went away: how its process ended, when it has been reaped.
  std::optional<platform::ExitStatus> browserExit;
};

// One armed wait: when its close was decided and how long it waited.
struct PastWait {
  ReloginClock::time_point closedAt{};
  ReloginClock::duration wait{};
};

// What earlier closes of the account leave for the next decision.
struct ReloginHistory {
  std::optional<PastWait> ownFault;       // the last retry of a failure on our side
  std::optional<PastWait> duplicateLogin; // the last wait after another terminal's login
  bool maintenance = false;               // closed for maintenance and not online since

  bool operator==(const ReloginHistory&) const = default;
};

enum class ReloginBasis {
  None,              // no re-login
  Interval,          // the account's interval from the close
  OwnFault,          // our side failed: 30 s, doubling up to the interval
  DuplicateBackoff,  // another terminal again: twice the last wait, up to 2 hours
};

struct ReloginPlan {
  ReloginBasis basis = ReloginBasis::None;
  ReloginClock::duration wait{};  // from the close; only with a basis
  // Account log text (tag "重登") for a close that could re-login but will not; empty when
  // nothing needs saying (auto re-login off, the user's own stop, ...).
  std::string refusal;
  ReloginHistory history;  // the history after this close

  bool armed() const { return basis != ReloginBasis::None; }
};

// The browser went away without the user closing it: a headless browser, or a visible one
// that ended by a signal or a non-zero status. A visible browser that has not been reaped
// yet gives no verdict and counts as the user's.
bool browserEndedOnItsOwn(const CloseFacts& facts);

// The plan for a close decided at `closedAt`.
ReloginPlan planRelogin(const CloseFacts& facts, const ReloginHistory& history, const accounts::Settings& settings,
                        ReloginClock::time_point closedAt);

// A user's start: the account starts over.
ReloginHistory afterUserStart(ReloginHistory history);
// The account reached the game: whatever maintenance there was is over.
ReloginHistory afterOnline(ReloginHistory history);

// "30 秒", "15 分钟": a wait as the log states it.
std::string waitText(ReloginClock::duration wait);

}  // namespace vn::sessions
