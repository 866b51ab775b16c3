#pragma once
// Brings back, at start-up, what a run that did not end by the user's "退出程序" left on record
// (run_keeper.h): the accounts that were running and the re-logins already due start in the
// background one after another as a batch start does; re-logins still to come are armed with
// the sessions, which start them at their time as any other re-login. An account whose
// credential lapsed meanwhile, that is gone, or whose re-login the user turned off is not
// brought back, with the reason in its task log. A notice tells the user, who may cancel what
// has not started yet; the user's "stop all" cancels too.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/notice.h"
#include "batch/batch_services.h"
#include "batch/pending_starts.h"
#include "resume/run_keeper.h"
#include "sessions/listener.h"
#include "sessions/relogin_armer.h"

namespace vn::resume {

// Notice::kind of a restore under way.
inline constexpr const char* kResumeNotice = "resume-running";

class Restorer final : public sessions::SessionListener, public std::enable_shared_from_this<Restorer> {
 public:
  Restorer(batch::BatchServices services, std::shared_ptr<RunKeeper> keeper,
           std::shared_ptr<sessions::ReloginArmer> relogins);
  ~Restorer() override;
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

  // Starts bringing back what the last run left; once. Returns how many accounts come back.
  size_t start();
  // Nothing not yet started comes back, now or at a later start.
  void cancel();
  // The restore notice while it is under way and not cancelled.
  std::vector<Notice> notices() const;

  // ---- What the sessions announce ----
  void startAccepted(const std::string& id, sessions::StartOrigin origin, bool headless) override;
  void stopRequested(const std::string& id) override;
  void reloginFired(const std::string& id) override;
  void stoppingAll(sessions::CloseKind why) override;

 private:
  struct Group {
    std::vector<std::string> ids;
    sessions::StartMode mode;
    sessions::StartOrigin origin;
  };
  // Why the account does not come back; empty when it does.
  std::string refusal(const std::string& id, bool relogin) const;
  // The account's later re-login is no longer this restore's: it fired, or the sessions voided it.
  void letGo(const std::string& id);

  const batch::BatchServices services_;
  const std::shared_ptr<RunKeeper> keeper_;
  const std::shared_ptr<sessions::ReloginArmer> relogins_;

  mutable std::mutex mu_;  // guards the fields below
  bool started_ = false;
  bool cancelled_ = false;
  size_t count_ = 0;
  std::shared_ptr<batch::PendingStarts> pending_;
  std::set<std::string> armed_;  // later re-logins armed and still waiting
};

}  // namespace vn::resume
