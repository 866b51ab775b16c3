#pragma once
// The bridge object: every operation the page calls by name, the shell's life-cycle hooks,
// and the events the page receives. A thin logging layer over the session service, which it
// creates at start-up. No Qt here, so it is tested on its own.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/operation_table.h"
#include "app/shell.h"
#include "app/window_lifecycle.h"
#include "base/error.h"
#include "base/notice.h"
#include "desktop/desktop.h"
#include "selfupdate/self_updater.h"

namespace vn::app {

inline constexpr const char* kAppVersion = "1.0.20";
// How long the end of the program waits for background tasks still running.
inline constexpr std::chrono::seconds kTasksAtExitLimit{30};

class App {
 public:
  explicit App(std::string dataDir);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Hooks called by the shell ----
  // Before the page loads: creates the service (a failure is kept and reported by every
  // operation) and connects its callbacks to events.
  void startup(std::shared_ptr<Shell> shell);
  // The page has loaded: closing the window now asks the user; the tray icon starts.
  void domReady();
  // The shell is ending: stops the accounts and the background services; once only (the
  // destructor calls it too).
  void shutdown();
  // Another copy of the program was started on the same data directory.
  void secondLaunch(const std::string& workingDir);

  // Shows the main window again and tells the page.
  void showMainWindow();
  // Closing, hiding, showing and quitting; the shell's before-close hook is beforeClose().
  WindowLifecycle& lifecycle() { return lifecycle_; }

  // The program's components; null before start-up and after a failed one.
  std::shared_ptr<desktop::Desktop> desktop() const;

  // Every operation the page can call, by name.
  const OperationTable& operations() const { return operations_; }

  // ---- Bound operations ----
  Json GetEnv();
  Result<std::vector<desktop::AccountView>> ListAccounts();
  Result<desktop::AccountView> GetAccount(std::string id);
  Result<void> UpdateAccount(std::string id, std::string name);
  Result<void> RemoveAccount(std::string id, bool deleteProfile);
  Result<void> ReorderAccounts(std::vector<std::string> ids);
  Result<void> SaveAccountSettings(std::string id, std::string settingsJson);
  Result<void> OpenProfileDir(std::string id);
  // Running accounts.
  Result<void> StartAccount(std::string id);
  Result<void> StartAccountMode(std::string id, std::string mode);
  Result<void> StopAccount(std::string id);
  Result<void> StopAll();
  Result<desktop::AccountView> ImportAccount(std::string token, std::string method, std::string qqAccess,
                                             std::string qqOpenid);
  // Adding an account by capture. FinishCapture answers {id, uid, name, serverId, profileDir,
  // updated, started, restarted, startError}.
  Result<std::string> StartCapture();
  Result<Json> CaptureStatus();
  Result<Json> FinishCapture();
  Result<Json> RecaptureCapture();
  Result<void> CancelCapture();
  std::vector<std::string> ListOperations();
  // Closes the browsers an earlier run left behind; how many there were.
  Result<int> CleanOrphans();
  // The task list of the injection assets, as the start sequence would find it.
  Result<std::string> GetTasks();

 private:
  class SessionClosedToPage;
  void registerOperations();
  // The components, or why there are none ("初始化失败: …" / "服务未就绪").
  Result<std::shared_ptr<desktop::Desktop>> ready() const;
  static std::string accountSig(const std::vector<desktop::AccountView>& views);
  static std::vector<Notice> startNotices();
  std::string injectVersion() const;

  const std::string dataDir_;
  // The program's own update; it works whether or not the components could be made.
  const std::shared_ptr<selfupdate::SelfUpdater> update_;
  // What this run was told when it started (an update that did not install), shown first.
  const std::vector<Notice> startNotices_;
  OperationTable operations_;

  std::shared_ptr<Shell> shell() const;

  mutable std::mutex svcMu_;  // guards shell_, svc_, err_, pageEvents_, alertEvents_ and pageViewEvents_
  std::shared_ptr<Shell> shell_;
  std::shared_ptr<desktop::Desktop> svc_;
  Error err_;
  // What the running accounts tell the page; dropped at shut-down, so tasks that outlive the
  // bridge never reach it.
  std::shared_ptr<sessions::SessionListener> pageEvents_;
  // Trouble in the background as toasts and tray messages; dropped at shut-down too.
  std::shared_ptr<sessions::SessionListener> alertEvents_;
  std::shared_ptr<pageview::LiveViewListener> pageViewEvents_;

  WindowLifecycle lifecycle_;
  std::atomic<bool> shutDown_{false};

  std::mutex acctSigMu_;
  std::string acctSig_;

  // The start-up clean-up of leftover browsers; last, so it is joined before the rest goes.
  std::jthread orphanCleanup_;
};

}  // namespace vn::app
