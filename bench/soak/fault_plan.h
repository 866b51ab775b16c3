#pragma once
// The soak's faults: what kinds there are, a seeded schedule of them over a run, and how long
// the re-login policy lets each keep an account away from the game at best.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vn::bench::soak {

enum class FaultKind {
  KickOut,        // the server pushes a kick-out ("其他终端登录")
  Disconnect,     // a disconnect status (114 "被服务器踢下线")
  Maintenance,    // kick-out "100028", and logins refused with 100 for a while
  Silent,         // the server stops sending to the account's connection
  Drop,           // the game connection is reset without a close
  RefusedLogins,  // logins refused (109) for a while, and the connection reset
  PageLoadsFail,  // the game's web pages answer 503 for a while, and the connection reset
  BrowserKill,    // SIGKILL of the account's browser process
  RendererCrash,  // DevTools Page.crash on the account's game page
  Ban,            // a ban kick-out: never back
  ProgramKill,    // SIGKILL of the program, started again a few seconds later
};

std::string_view nameOf(FaultKind kind);
// The kinds in table order.
const std::vector<FaultKind>& allKinds();

// Whose fault it is by the re-login policy: the game server's (back after the account's
// interval from the close) or our own side's (back after 30 s, doubling for repeats).
bool serverSide(FaultKind kind);

struct PlannedFault {
  double atSeconds = 0;  // from the start of the fault phase
  FaultKind kind = FaultKind::KickOut;
};

// One fault every ~everySeconds (±25 %) over [0, phaseSeconds - tailSeconds), the kinds taken
// from a shuffled bag of all account kinds; one ban at a third of the phase and one program kill
// at 60 % of it (when the phase is long enough to see the way back).
std::vector<PlannedFault> planFaults(uint64_t seed, double phaseSeconds, double everySeconds, double tailSeconds);
// Moves a page-load outage planned from kOutageSeconds before the program kill to
// kResumeWindowSeconds after it elsewhere in the plan (planFaults does this).
void keepOutagesAwayFromTheKill(std::vector<PlannedFault>& plan);
// Keeps page-load outages at least kOutageSpacingSeconds apart (planFaults does this).
void spaceOutOutages(std::vector<PlannedFault>& plan);

// How long each outage lasts at the stand-in ("for a while").
inline constexpr double kOutageSeconds = 90;
// After a program kill, the restart and the staggered resume of every account running.
inline constexpr double kResumeWindowSeconds = 120;
// Page-load outages, which hit every account at once, are at least this far apart.
inline constexpr double kOutageSpacingSeconds = 600;
// The link watch's silence limit and tick.
inline constexpr double kSilenceLimitSeconds = 90;
inline constexpr double kLinkWatchTickSeconds = 15;
// A start whose game page never leaves its loading scene fails after this.
inline constexpr double kLoginTimeoutSeconds = 90;
// Our side's first retry, doubled for each repeat within an hour up to the interval.
inline constexpr double kOwnSideFirstWaitSeconds = 30;

// The re-login policy applied to one account's closes, for the best case of a schedule.
class IdealPolicy {
 public:
  IdealPolicy(double intervalSeconds, double startSeconds) : interval_(intervalSeconds), start_(startSeconds) {}
  // Seconds from the fault at `at` (run seconds) until the account is online again at best;
  // none for a ban. Remembers the account's own-side closes for later doublings.
  std::optional<double> recovery(int account, FaultKind kind, double at);

 private:
  double ownSideWait(int account, double closeAt);
  double interval_;
  double start_;
  std::vector<std::vector<double>> ownCloses_;
};

}  // namespace vn::bench::soak
