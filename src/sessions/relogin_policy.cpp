#include "sessions/relogin_policy.h"

#include <fmt/format.h>

#include <algorithm>

namespace vn::sessions {

namespace {

using std::chrono::duration_cast;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::string_view kBanRefusal = "封号关闭，不自动重新登录";
constexpr std::string_view kUserClosedRefusal = "浏览器窗口由用户关闭，不自动重新登录";
constexpr std::string_view kUnknownEndRefusal = "浏览器窗口未确认是崩溃还是被关闭，不自动重新登录";

// A repeat is counted from when the account was due back, not from the close: a wait longer
// than the window would otherwise make every close look like the first.
bool repeats(const std::optional<PastWait>& last, ReloginClock::time_point closedAt, ReloginClock::duration window) {
  return last && closedAt - (last->closedAt + last->wait) <= window;
}

ReloginClock::duration doubled(ReloginClock::duration wait, ReloginClock::duration cap) {
  return std::min(wait * 2, cap);
}

enum class Side { Server, Ours, Never };

Side sideOf(const CloseFacts& facts, const ReloginHistory& history) {
  switch (facts.kind) {
    case CloseKind::KickOut:
    case CloseKind::Maintenance:
    case CloseKind::LoginRefused:
      return Side::Server;
    case CloseKind::LinkLost:
    case CloseKind::RendererCrash:
      return Side::Ours;
    case CloseKind::LoginTimeout:
      // While the server is down for maintenance a login cannot succeed: retrying soon only
      // knocks on a closed door.
      return history.maintenance ? Side::Server : Side::Ours;
    case CloseKind::BrowserGone:
      return browserEndedOnItsOwn(facts) ? Side::Ours : Side::Never;
    case CloseKind::Ban:
    case CloseKind::StartFailed:
    case CloseKind::UserStop:
    case CloseKind::ProgramExit:
      return Side::Never;
  }
  return Side::Never;
}

std::string refusalOf(const CloseFacts& facts) {
  if (facts.kind == CloseKind::Ban) return std::string(kBanRefusal);
  if (facts.kind == CloseKind::BrowserGone) {
    return std::string(facts.browserExit ? kUserClosedRefusal : kUnknownEndRefusal);
  }
  return {};
}

}  // namespace

bool browserEndedOnItsOwn(const CloseFacts& facts) {
  if (facts.headless) return true;
  return facts.browserExit && !facts.browserExit->success();
}

ReloginPlan planRelogin(const CloseFacts& facts, const ReloginHistory& history, const accounts::Settings& settings,
                        ReloginClock::time_point closedAt) {
  ReloginPlan plan;
  plan.history = history;
  if (facts.kind == CloseKind::Maintenance) plan.history.maintenance = true;
  if (!settings.AutoRelogin) return plan;

  const ReloginClock::duration interval = minutes(accounts::repairReloginMin(settings.ReloginMin));
  switch (sideOf(facts, history)) {
    case Side::Never:
      plan.refusal = refusalOf(facts);
      return plan;
    case Side::Ours:
      plan.basis = ReloginBasis::OwnFault;
      plan.wait = repeats(history.ownFault, closedAt, kOwnFaultRepeatWindow)
                      ? doubled(history.ownFault->wait, interval)
                      : std::min<ReloginClock::duration>(kOwnFaultFirstWait, interval);
      plan.history.ownFault = PastWait{closedAt, plan.wait};
      return plan;
    case Side::Server:
      break;
  }
  plan.basis = ReloginBasis::Interval;
  plan.wait = interval;
  if (facts.kind == CloseKind::KickOut && facts.reason == kDuplicateLoginReason) {
    if (repeats(history.duplicateLogin, closedAt, kDuplicateLoginRepeatWindow)) {
      plan.basis = ReloginBasis::DuplicateBackoff;
      plan.wait = doubled(history.duplicateLogin->wait, kDuplicateLoginMaxWait);
    }
    plan.history.duplicateLogin = PastWait{closedAt, plan.wait};
  }
  return plan;
}

ReloginHistory afterUserStart(ReloginHistory history) {
  history.ownFault.reset();
  history.duplicateLogin.reset();
  return history;
}

ReloginHistory afterOnline(ReloginHistory history) {
  history.maintenance = false;
  return history;
}

std::string waitText(ReloginClock::duration wait) {
  const auto secs = duration_cast<seconds>(wait);
  if (secs.count() % 60 == 0) return fmt::format("{} 分钟", secs.count() / 60);
  return fmt::format("{} 秒", secs.count());
}

}  // namespace vn::sessions
