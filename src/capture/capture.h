#pragma once
// Adding an account by capture: the user logs in once by hand in a fresh capture browser on
// the game page while the collect script reads the credential out of the game. The captured
// account is saved, and its capture window is adopted as the account's running instance (a
// new account) or the account is restarted (a known uid's renewed credential). A capture
// profile whose window was adopted becomes the account's own profile once no browser holds it.
//
// Locking: mu_ guards capture_ and pending_; held for map and field work only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account.h"
#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/listener.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/error.h"
#include "capture/pending_install.h"
#include "sessions/account_runner.h"
#include "sessions/account_services.h"
#include "sessions/instance_adopter.h"
#include "sessions/listener.h"

namespace vn::chrome {
class Manager;
}

namespace vn::capture {

class CaptureSession;

// How long the capture loop waits for a complete login, and how often it looks.
inline constexpr std::chrono::minutes kCaptureWait{10};
inline constexpr std::chrono::seconds kCapturePollEvery{3};

// The outcome of FinishCapture.
struct CaptureResult {
  account::Account Account;  // the saved account
  bool Updated = false;      // an existing account received a new credential
  bool Started = false;      // an instance runs or is starting for the account now
  bool Restarted = false;    // an existing account was restarted
  std::string StartErr;      // why the account is saved but not running
};

// "capture-<ms>" and "_capture-<ms>".
std::string captureIDFor(int64_t unixMs);
std::string captureProfileDirFor(int64_t unixMs);
// "_capture", or "_capture-" followed by one or more decimal digits.
bool isCaptureProfileName(std::string_view name);

class Capture final : public sessions::SessionListener,
                      public accounts::AccountsListener,
                      public std::enable_shared_from_this<Capture> {
 public:
  struct Needs {
    sessions::AccountServices services;
    std::shared_ptr<sessions::AccountRunner> runner;
    std::shared_ptr<sessions::InstanceAdopter> adopter;
  };

  explicit Capture(Needs needs);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Opens a capture browser on the game page (closing an earlier capture) and returns the
  // capture id; the capture loop then polls the page until the login is complete.
  Result<std::string> StartCapture();
  // {"active", "done", "saved", "browser"} and, once known, "ok", "uid", "name", "serverId",
  // "scene", "error". Never fails.
  nlohmann::ordered_json CaptureStatus();
  // Saves the captured account (new, or a known uid's fresh credential) and hands the capture
  // window over or restarts the account; a failed hand-over is reported in StartErr.
  Result<CaptureResult> FinishCapture();
  // Collects once more on the user's request; {"ok", "uid", "name", "serverId", "scene"}.
  Result<nlohmann::ordered_json> RecaptureCapture();
  // Closes the capture browser and removes its profile unless an account now owns it.
  void CancelCapture();

  // Capture profiles recorded for a move that has not happened yet.
  std::vector<PendingInstall> pendingInstalls() const;
  void addPending(PendingInstall p);
  // Tries the moves recorded for the account, or all of them.
  void tryInstallPendingForAccount(const std::string& id);
  void tryInstallAllPending();

  // ---- Announcements heard ----
  // The account's browser ended: its capture profile moves on a task of its own, so a stop
  // never waits for the browser to let go of the folder.
  void browserEnded(const std::string& id) override;
  // Program exit or "stop all": the moves happen before the stop returns.
  void allStopped() override;
  // A removed account's capture profile is no longer to be moved; the next capture's clean-up
  // removes it.
  void accountRemoved(const account::Account& account) override;

 private:
  // Turns the capture window into the account's running instance. Errors begin "账号已保存，但".
  Result<void> adoptCapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs);
  // Closes the capture and starts the known account the ordinary way.
  Result<void> restartAfterRecapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs);
  void closeLingeringCapture();
  void cleanupCaptureProfiles();
  // Removes a capture profile once its browser has let go of it; failures are logged.
  void removeCaptureProfile(const CaptureSession& cs);
  void tryInstallPending(const PendingInstall& p);
  void clearPending(const std::string& srcProfileDir);
  std::shared_ptr<CaptureSession> currentCapture() const;
  // Clears the current capture if it still is cs; true when it was.
  bool releaseCapture(const std::shared_ptr<CaptureSession>& cs);

  const Needs needs_;
  const accounts::AccountLookup& accounts_;
  accounts::AccountRecords& records_;
  accounts::TaskLogs& logs_;
  chrome::Manager& browsers_;
  TimeSource& clock_;

  std::mutex startMu_;  // one StartCapture at a time
  mutable std::mutex mu_;
  std::shared_ptr<CaptureSession> capture_;
  std::unordered_map<std::string, PendingInstall> pending_;  // by SrcProfileDir
  std::mutex installMu_;                                     // one install attempt at a time
};

}  // namespace vn::capture
