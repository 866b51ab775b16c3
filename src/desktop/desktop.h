#pragma once
// The composition root of the desktop program: makes each component, hands every component
// the narrow interfaces it uses, and connects listeners to the components they hear. The
// bridge calls the components through it; tests and benchmarks may wire only what they need.
//
// Order of construction: the browser manager, accounts (accounts.json, settings.json, the
// migrations of older data, places), the cloud sign-in session, the intel gateway (started),
// the client settings applied to the browser manager, the running accounts (with their link
// watch), window identity, profile refresh, capture, window placement and tiling, batch
// starts and stops, the daily schedule (its loop starts here), the health journal, the run
// record and the restore of the last run (which ResumeLastRun starts), the page bridge, the
// page views (thumbnails and live views) and desktop environment, the account sync (with its
// tombstones), the warzone search coordinator (its loop starts here and stops first at shut-down). Components that come
// later attach here as listeners or callers of these. The injection package updater is made
// later, once the sign-in has been refreshed at start-up (StartPackageUpdate).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts/accounts.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/error.h"
#include "batch/batch.h"
#include "capture/capture.h"
#include "cloud/cloud_session.h"
#include "cloudsync/account_sync.h"
#include "desktop/account_view.h"
#include "desktop/client_settings.h"
#include "health/journal.h"
#include "identity/identity.h"
#include "intel/intel_gateway.h"
#include "pagebridge/desktop_env.h"
#include "pagebridge/page_bridge.h"
#include "pageview/live_views.h"
#include "pageview/thumbnails.h"
#include "packages/runner.h"
#include "refresh/refresh.h"
#include "resume/restorer.h"
#include "resume/run_keeper.h"
#include "scheduler/scheduler.h"
#include "selfupdate/installer_platform.h"
#include "sessions/sessions.h"
#include "tiling/screens.h"
#include "tiling/tiler.h"
#include "tiling/window_placer.h"
#include "warzone/coordinator.h"

namespace vn::chrome {
class Manager;
}

namespace vn::desktop {

// What installers of the program look like on this platform and how one is started.
selfupdate::InstallerPlatform installerPlatform();

class Desktop {
 public:
  struct Options {
    std::shared_ptr<TimeSource> clock = vn::clock();
    // The monitors and windows tiling and batch placement work on.
    std::shared_ptr<tiling::Screens> screens = tiling::nativeScreens();
    // Moves each new window of a batch start into its cell; null: the native placer over
    // `screens`.
    std::shared_ptr<tiling::WindowPlacer> windowPlacer;
    // Told after the package updater has put a newer injection package in place.
    std::function<void()> packageInstalled = {};
  };

  // A failure to load accounts.json is returned unchanged and nothing else is made.
  static Result<std::shared_ptr<Desktop>> Open(const std::string& dataDir, Options options);
  static Result<std::shared_ptr<Desktop>> Open(const std::string& dataDir) { return Open(dataDir, Options{}); }
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  accounts::Accounts& accounts() { return *accounts_; }
  sessions::Sessions& sessions() { return *sessions_; }
  capture::Capture& capture() { return *capture_; }
  health::Journal& health() { return *health_; }
  batch::Batch& batch() { return *batch_; }
  scheduler::Scheduler& scheduler() { return *scheduler_; }
  warzone::Coordinator& warzone() { return *warzone_; }
  void setWindowPlacer(std::shared_ptr<tiling::WindowPlacer> placer) { batch_->setWindowPlacer(std::move(placer)); }
  refresh::Refresh& refresh() { return *refresh_; }
  chrome::Manager& browsers() { return *browsers_; }
  accounts::TaskLogs& taskLogs() { return *logs_; }
  // Gives visible account windows their identity and icon; reapply() after an avatar change.
  identity::WindowIdentity& windowIdentity() { return *identity_; }
  // Native placement of a new browser window, for batch starts.
  std::shared_ptr<tiling::WindowPlacer> windowPlacer() const { return placer_; }

  // Lays out the running accounts' windows; the sentence for the user.
  std::string TileWindows() { return tiler_->TileWindows(); }

  cloud::CloudSession& cloudSession() { return *cloud_; }
  cloudsync::AccountSync& accountSync() { return *sync_; }
  intel::IntelGateway& intelGateway() { return *gateway_; }
  // Calls into running accounts' pages and reads their frame monitors.
  pagebridge::PageBridge& pageBridge() { return *pageBridge_; }
  // Pictures of the running pages for the cards, and live views of them.
  pageview::Thumbnails& thumbnails() { return *thumbnails_; }
  pageview::LiveViews& liveViews() { return *liveViews_; }
  // window.__VN_DESKTOP in every account page; PushDesktopEnv() after a sign-in change.
  pagebridge::DesktopEnvironment& desktopEnv() { return *desktopEnv_; }
  ClientSettings& clientSettings() { return clientSettings_; }

  // ---- Stopping every account ----
  // "全部停止": the running batches take their accounts back, then every account stops.
  void StopAll();
  // The program is ending or an installer is about to run: the daily schedule and the batches
  // start nothing any more, then every account stops.
  void StopForExit();

  // ---- Resume after a run that did not end by the user's quit ----
  // Brings back in the background what the last run left on record; once, at start-up.
  void ResumeLastRun() { (void)restorer_->start(); }
  // Nothing of the last run that has not started yet comes back.
  void CancelResume() { restorer_->cancel(); }
  // The user quits with "退出程序": nothing running now comes back at the next start.
  void QuitByUser() { runKeeper_->quitByUser(); }

  // ---- The injection package updater (guarded by pkgMu_) ----
  // Makes the updater with the sign-in session as its source and starts its hourly loop,
  // unless it exists or was stopped in this run.
  void StartPackageUpdate();
  // Detaches and stops it (waiting for a check under way).
  void StopPackageUpdate();
  // An extra check now, when the updater exists (a sign-in).
  void TriggerPackageUpdate();

  // ---- The bridge's views: stored accounts with what runs ----
  // In display order; never fails.
  std::vector<AccountView> ListAccounts();
  Result<AccountView> GetAccount(const std::string& id);
  Result<AccountView> ImportAccount(std::string token, std::string method, std::string qqAccess, std::string qqOpenid);
  // Shows the account's existing browser profile folder in the system file manager.
  Result<void> OpenProfileDir(const std::string& id);

  const std::string& DataDir() const { return dataDir_; }
  // What the user must learn about the stored files: the accounts' (asked anew each time) and
  // the data files found damaged and kept aside at start.
  std::vector<Notice> notices() const;
  // The browser the manager chose (file path) and its kind ("chrome" or "edge").
  std::string BrowserPath() const;
  std::string BrowserKind() const;

 private:
  struct Token {};

 public:
  Desktop(Token, std::string dataDir, std::shared_ptr<accounts::Accounts> accounts,
          std::shared_ptr<chrome::Manager> browsers, Options options);

 private:
  AccountView viewOf(const account::Account& account,
                     const std::unordered_map<std::string, sessions::InstanceStatus>& running) const;

  const std::string dataDir_;
  const std::shared_ptr<accounts::Accounts> accounts_;
  const std::shared_ptr<chrome::Manager> browsers_;
  const std::shared_ptr<accounts::TaskLogs> logs_;
  const std::shared_ptr<cloud::CloudSession> cloud_;
  const std::unique_ptr<intel::IntelGateway> gateway_;
  ClientSettings clientSettings_;
  std::shared_ptr<cloudsync::AccountSync> sync_;
  std::shared_ptr<sessions::Sessions> sessions_;
  std::shared_ptr<refresh::Refresh> refresh_;
  std::shared_ptr<capture::Capture> capture_;
  std::shared_ptr<identity::WindowIdentity> identity_;
  std::shared_ptr<tiling::WindowPlacer> placer_;
  std::unique_ptr<tiling::Tiler> tiler_;
  std::shared_ptr<batch::Batch> batch_;
  // After the batch: its loop ends before the batch it starts through goes away.
  std::shared_ptr<scheduler::Scheduler> scheduler_;
  std::shared_ptr<health::Journal> health_;
  std::shared_ptr<resume::RunKeeper> runKeeper_;
  std::shared_ptr<resume::Restorer> restorer_;
  std::unique_ptr<pagebridge::PageBridge> pageBridge_;
  std::shared_ptr<pageview::Thumbnails> thumbnails_;
  std::shared_ptr<pageview::LiveViews> liveViews_;
  std::shared_ptr<pagebridge::DesktopEnvironment> desktopEnv_;
  const std::shared_ptr<TimeSource> clock_;
  const std::function<void()> packageInstalled_;
  std::mutex pkgMu_;
  std::shared_ptr<packages::Runner> packages_;
  bool packagesStopped_ = false;
  std::unique_ptr<warzone::Coordinator> warzone_;
};

}  // namespace vn::desktop
