#pragma once
// What of the running accounts' life is worth an alert: a start the program made on its own
// (the daily schedule, a batch, a re-login) that did not reach the game or that the schedule
// passed over (a credential about to lapse), and a ban. A start the user asked for is answered
// on the page that asked, and other closes (kick-outs, lost links) re-log by themselves and
// are shown on the page as they happen.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "accounts/account_lookup.h"
#include "alerts/alert.h"
#include "scheduler/listener.h"
#include "sessions/listener.h"

namespace vn::alerts {

class AlertWatch final : public sessions::SessionListener, public scheduler::ScheduleListener {
 public:
  using Report = std::function<void(Alert)>;

  AlertWatch(std::shared_ptr<const accounts::AccountLookup> accounts, Report report);

  void startRequested(const std::string& id, sessions::StartOrigin origin) override;
  void startRefused(const std::string& id, sessions::StartOrigin origin, const std::string& reason) override;
  void cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>&) override;
  void closedBySystem(const std::string& id, const std::string& name, const std::string& reason) override;
  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;
  void startPassedOver(const std::string& id, const std::string& why) override;

 private:
  // The origin of the account's start that has not reached the game yet, forgotten.
  std::optional<sessions::StartOrigin> takeStart(const std::string& id);
  void reportFailedStart(const std::string& id, sessions::StartOrigin origin, const std::string& reason,
                         bool toldOnPage);
  void reportAs(AlertKind kind, const std::string& id, const std::string& reason, bool toldOnPage);

  const std::shared_ptr<const accounts::AccountLookup> accounts_;
  const Report report_;
  std::mutex mu_;
  std::unordered_map<std::string, sessions::StartOrigin> starting_;  // guarded by mu_
  // Accounts whose close the page is being told of by itself, until that close is announced.
  std::unordered_set<std::string> toldBySystem_;  // guarded by mu_
};

}  // namespace vn::alerts
