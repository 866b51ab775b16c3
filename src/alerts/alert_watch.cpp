#include "alerts/alert_watch.h"

namespace vn::alerts {

using sessions::CloseKind;
using sessions::StartOrigin;

namespace {

std::optional<AlertKind> failedStartKind(StartOrigin origin) {
  switch (origin) {
    case StartOrigin::Scheduler: return AlertKind::ScheduledStartFailed;
    case StartOrigin::Batch: return AlertKind::BatchStartFailed;
    case StartOrigin::Relogin: return AlertKind::ReloginFailed;
    case StartOrigin::User:
    case StartOrigin::Capture: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

AlertWatch::AlertWatch(std::shared_ptr<const accounts::AccountLookup> accounts, Report report)
    : accounts_(std::move(accounts)), report_(std::move(report)) {}

void AlertWatch::startRequested(const std::string& id, StartOrigin origin) {
  std::lock_guard lk(mu_);
  starting_[id] = origin;
}

void AlertWatch::startRefused(const std::string& id, StartOrigin origin, const std::string& reason) {
  reportFailedStart(id, origin, reason, false);
}

void AlertWatch::cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>&) { (void)takeStart(id); }

// The sessions announce a close by the system just before the close itself.
void AlertWatch::closedBySystem(const std::string& id, const std::string&, const std::string&) {
  std::lock_guard lk(mu_);
  toldBySystem_.insert(id);
}

void AlertWatch::sessionClosed(const std::string& id, CloseKind kind, const std::string& reason) {
  const auto origin = takeStart(id);
  bool toldOnPage;
  {
    std::lock_guard lk(mu_);
    toldOnPage = toldBySystem_.erase(id) > 0;
  }
  if (kind == CloseKind::Ban) {
    reportAs(AlertKind::Banned, id, reason, toldOnPage);
    return;
  }
  // Whoever ends a start on purpose knows why it did not reach the game.
  if (kind == CloseKind::UserStop || kind == CloseKind::ProgramExit || !origin) return;
  reportFailedStart(id, *origin, reason, toldOnPage);
}

void AlertWatch::startPassedOver(const std::string& id, const std::string& why) {
  reportAs(AlertKind::ScheduledStartFailed, id, why, false);
}

std::optional<StartOrigin> AlertWatch::takeStart(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = starting_.find(id);
  if (it == starting_.end()) return std::nullopt;
  const StartOrigin origin = it->second;
  starting_.erase(it);
  return origin;
}

void AlertWatch::reportFailedStart(const std::string& id, StartOrigin origin, const std::string& reason,
                                   bool toldOnPage) {
  if (auto kind = failedStartKind(origin)) reportAs(*kind, id, reason, toldOnPage);
}

void AlertWatch::reportAs(AlertKind kind, const std::string& id, const std::string& reason, bool toldOnPage) {
  const auto account = accounts_->find(id);
  // The name the player gave or the game shows; the uid or the id when there is none.
  const std::string name = !account                 ? id
                           : !account->Name.empty() ? account->Name
                           : !account->UID.empty()  ? account->UID
                                                    : id;
  report_(Alert{kind, id, name, reason, toldOnPage});
}

}  // namespace vn::alerts
