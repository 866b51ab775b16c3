#pragma once
// The session service: owns the account store, the browser manager, the per-account
// settings and one run-time record per started account, and offers the account operations
// the desktop bridge calls. Every operation may be called from any thread.
//
// Locking: mu_ guards runtimes_, every field of every Runtime and acctSettings_. It is held
// for map and field work only, never while launching, killing, evaluating in a page or
// writing files. The store and the browser manager guard themselves and are called outside
// mu_ (views read the store first and lock mu_ afterwards).
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/store.h"
#include "base/clock.h"
#include "base/error.h"
#include "cdp/discovery.h"
#include "chrome/manager.h"
#include "pagelog/log.h"
#include "service/account_view.h"
#include "service/capture.h"
#include "service/profile_dir.h"
#include "service/link_watch.h"
#include "service/pending_install.h"
#include "service/runtime.h"
#include "service/session_classify.h"
#include "service/settings.h"
#include "service/settings_file.h"

namespace vn::service {

class CaptureSession;

// Where a new account's places start when it has none: after every real place.
inline constexpr int kUnplacedOrder = 1 << 30;
// The first debugging port the browser manager hands out.
inline constexpr int kFirstDebugPort = 19222;

class Service : public std::enable_shared_from_this<Service> {
 public:
  using AccountsChanged = std::function<void()>;
  using SessionClosed = std::function<void(const std::string& id, const std::string& name, const std::string& reason)>;

  // Opens accounts.json in dataDir (a load error is returned unchanged and nothing else is
  // made), then the browser manager and the settings, and renumbers the accounts' places.
  // firstDebugPort: where the browsers' debugging ports start (tests and benchmarks that run
  // side by side keep apart with it).
  static Result<std::shared_ptr<Service>> New(const std::string& dataDir, int firstDebugPort = kFirstDebugPort);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // ---- Account operations (the bridge's) ----
  // In display order; never fails.
  std::vector<AccountView> ListAccounts();
  Result<AccountView> GetAccount(const std::string& id);
  // Sets the display name; an empty name changes nothing but still saves.
  Result<void> UpdateAccount(const std::string& id, const std::string& name);
  Result<void> RemoveAccount(const std::string& id, bool deleteProfile);
  Result<void> ReorderAccounts(const std::vector<std::string>& ids);
  // Shows the account's existing browser profile folder in the system file manager.
  Result<void> OpenProfileDir(const std::string& id);
  // Validates (periods), repairs (re-login interval), stores and writes the settings.
  Result<void> SaveAccountSettings(const std::string& id, Settings settings);

  // Set by the bridge before the background work starts.
  void SetOnAccountsChanged(AccountsChanged cb);
  void SetOnSessionClosed(SessionClosed cb);

  const std::string& DataDir() const { return dataDir_; }
  // The browser the manager chose (file path) and its kind ("chrome" or "edge").
  std::string BrowserPath() const;
  std::string BrowserKind() const;

  // ---- Used by the service's own components ----
  account::Store& store() { return *store_; }
  chrome::Manager& browsers() { return *chrome_; }

  // A copy of the account's settings, or the defaults when none are stored.
  Settings settingsOf(const std::string& id) const;
  // Forgets the account's entry and rewrites settings.json when there was one.
  void dropAccountSettings(const std::string& id, const std::string& label);
  // Writes the whole map. Writers are serialised so the file always ends up holding the
  // newest map, whatever order overlapping saves finish in.
  Result<void> saveSettingsFile();

  std::string profileDirForUID(std::string_view uid) { return profileDirs_.forUID(uid); }
  std::string allocProfileDir() { return profileDirs_.allocate(); }

  // A record exists in state "starting" or "online".
  bool accountRunning(const std::string& id) const;
  // The account's place, or kUnplacedOrder for unknown accounts and those without one.
  int accountOrder(const std::string& id) const;
  // The account's profileDir, else its id: names the account in log lines and task logs.
  std::string accountLabel(const std::string& id) const;

  // "[tag] label message" into the process log and, without waiting, the account's task log.
  template <class... A>
  void logAcc(const std::string& id, std::string_view tag, fmt::format_string<A...> f, A&&... args) {
    logAccLine(id, tag, fmt::format(f, std::forward<A>(args)...));
  }
  void logAccLine(const std::string& id, std::string_view tag, const std::string& message);
  // The account's task log, opened on first use and kept for the life of the service.
  std::shared_ptr<pagelog::Log> pageLog(const std::string& id);

  // Marks online records whose browser or DevTools connection is gone as "stopped", keeping
  // the record (and the reason in err) so the views show why.
  void reconcileRuntimes();

  // Tells the bridge that the system closed an instance by itself. The name shown is the
  // account's name, else its uid, else the id.
  void notifySessionClosed(const std::string& id, const std::string& reason);

  // ==== Running accounts: start and stop, session and link watch, re-login, import ====
  // How a start opens its browser: with a window, without one, or as the account's headless
  // setting says.
  enum class StartMode { Visible = 0, Headless = 1, BySettings = 2 };
  // Moments of a start sequence, for observers that time it or need to hold it between steps.
  enum class StartStep { Requested, Launching, PortReady, Navigating };
  using StartObserver = std::function<void(const std::string& id, StartStep step)>;

  // Checks and registers a start and returns at once; the sequence runs on its own task. A
  // start of an account that is starting or online is a silent success.
  Result<void> StartAccount(const std::string& id);
  // Headless when mode is exactly "headless", else with a window.
  Result<void> StartAccountMode(const std::string& id, const std::string& mode);
  Result<void> startAccount(const std::string& id, StartMode mode);
  // The user's stop: also voids a waiting re-login.
  Result<void> StopAccount(const std::string& id);
  // Every stop path: with `expected`, stops only while the map still holds that very record.
  // The account's browser is stopped in any case (also when there was no record).
  Result<void> stopAccount(const std::string& id, const std::shared_ptr<Runtime>& expected);
  // Stops every account, browsers in the accounts' display order.
  void StopAll();
  // Adds the account of a pasted server-info token, or renews the credential of the stored
  // account with the same uid.
  Result<AccountView> ImportAccount(std::string token, std::string method, std::string qqAccess,
                                    std::string qqOpenid);

  // The injection assets a start needs can be loaded.
  Result<void> checkAssets() const;
  // Ends an instance the system gave up on (login time-out): record "failed", browser stopped,
  // user interface told, re-login consulted.
  void closeFailedInstance(const std::string& id, const std::shared_ptr<Runtime>& rt, const std::string& scene,
                           const std::string& reason);
  // Subscribes the session watch of one record to its frame monitor.
  void watchSession(const std::string& id, const std::shared_ptr<Runtime>& rt,
                    const std::shared_ptr<wsmon::Monitor>& monitor);
  // One pass of the link watch at the given time.
  void linkTick(std::chrono::system_clock::time_point now);
  // Arms the account's re-login timer when its settings ask for one; `since` is when the close
  // was decided.
  void maybeScheduleRelogin(const std::string& id, const std::string& why, std::chrono::system_clock::time_point since,
                            bool headless);
  void cancelRelogin(const std::string& id);
  void cancelAllRelogins();
  // The clock every wait of the running accounts goes through.
  TimeSource& timeSource() { return *clock_; }
  void SetStartObserver(StartObserver observer);
  // Link watch passes completed so far.
  uint64_t linkTicks() const { return linkWatch_ ? linkWatch_->ticks() : 0; }

  // Hooks for work that attaches later; each does nothing yet.
  void applyWindowIdentity(const std::string& id, const std::shared_ptr<chrome::Instance>& instance);
  void refreshProfile(const std::string& id, const std::shared_ptr<cdp::Client>& client,
                      const std::shared_ptr<Runtime>& rt);
  Result<void> injectDesktopEnv(cdp::Client& client);
  void tryInstallPendingForAccount(const std::string& id);
  void tryInstallAllPending();
  // ==== end of running accounts ====

  // ==== Capture: adding accounts by logging in once, adoption in place, profile installs ====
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

  // Turns the capture window into the account's running instance. Errors begin "账号已保存，但".
  Result<void> adoptCapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs);
  // Closes the capture and starts the known account the ordinary way.
  Result<void> restartAfterRecapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs);
  void addPending(PendingInstall p);
  void clearPending(const std::string& srcProfileDir);
  // Capture profiles recorded for a move that has not happened yet.
  std::vector<PendingInstall> pendingInstalls() const;
  // ==== end of capture ====

 private:
  friend class ServiceTestAccess;
  struct Token {};

 public:
  Service(Token, std::string dataDir, std::unique_ptr<account::Store> store, std::shared_ptr<chrome::Manager> browsers);

 private:
  void logLoadedSettings();
  void normalizeOrder();
  AccountView viewLocked(const account::Account& account) const;

  // Seams where the components that are not part of the service yet attach. Each does
  // nothing until its component exists.
  void startCloudServices();    // cloud sign-in session and the local intel gateway
  void applyClientSettings();   // the client settings' browser choice and window mode
  void runDataMigrations();     // one-time migrations of account ids and profile folders
  void startBackgroundLoops();  // daily scheduler, warzone coordinator, link watch, tombstones
  void stopBeforeRemoval(const std::string& id);          // the account's stop sequence
  void recordDeletedUID(const std::string& uid);          // cloud sync tombstones
  void scheduleSync();                                    // the delayed cloud sync
  void rearmSchedule(const std::string& id);              // the daily scheduler's marks
  void startPendingProfileInstall(const std::string& id); // capture profile hand-over

  const std::string dataDir_;
  std::unique_ptr<account::Store> store_;
  std::shared_ptr<chrome::Manager> chrome_;
  ProfileDirAllocator profileDirs_;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Runtime>> runtimes_;
  SettingsMap acctSettings_;

  // Held across snapshot, write and rename of settings.json (never together with mu_
  // exclusively), so saves finish in the order they took their snapshots.
  std::mutex settingsWriteMu_;

  std::mutex pageLogsMu_;
  std::unordered_map<std::string, std::shared_ptr<pagelog::Log>> pageLogs_;  // by account label

  mutable std::mutex callbacksMu_;
  AccountsChanged onAccountsChanged_;
  SessionClosed onSessionClosed_;

  // ==== Capture (private) ====
  void closeLingeringCapture();
  void cleanupCaptureProfiles();
  // Removes a capture profile once its browser has let go of it; failures are logged.
  void removeCaptureProfile(const CaptureSession& cs);
  void tryInstallPending(const PendingInstall& p);
  std::shared_ptr<CaptureSession> currentCapture() const;
  // Clears the current capture if it still is cs; true when it was.
  bool releaseCapture(const std::shared_ptr<CaptureSession>& cs);

  std::mutex captureMu_;                                              // one StartCapture at a time
  std::shared_ptr<CaptureSession> capture_;                           // guarded by mu_
  std::unordered_map<std::string, PendingInstall> pendingCaptures_;   // by SrcProfileDir; mu_
  std::mutex pendingMu_;                                              // one install attempt at a time
  // ==== end of capture (private) ====

  // ==== Running accounts (private) ====
  friend class StartRun;
  void startAsync(account::Account acc, std::shared_ptr<Runtime> rt, StartMode mode);
  Result<std::vector<cdp::PageInfo>> listPagesWithRetry(int port);
  void releaseLaunchedBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                              const std::shared_ptr<chrome::Instance>& launched);
  void observeStart(const std::string& id, StartStep step);
  void tripSession(const std::string& id, const std::shared_ptr<Runtime>& rt, const sessionEvent& event);
  void fireRelogin(const std::string& id, uint64_t my, bool headless);
  void startLinkWatch();

  // Taken from vn::clock() when the service is made.
  const std::shared_ptr<TimeSource> clock_ = vn::clock();
  std::mutex startObserverMu_;
  StartObserver startObserver_;
  std::mutex reloginMu_;
  std::unordered_map<std::string, uint64_t> reloginGen_;  // absent counts as 0
  // Last: its loop stops before the members it reaches go away.
  std::unique_ptr<LinkWatch> linkWatch_;
  // ==== end of running accounts ====
};

}  // namespace vn::service
