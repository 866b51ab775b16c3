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

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account/store.h"
#include "base/error.h"
#include "chrome/manager.h"
#include "pagelog/log.h"
#include "service/account_view.h"
#include "service/profile_dir.h"
#include "service/runtime.h"
#include "service/settings.h"
#include "service/settings_file.h"

namespace vn::service {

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
  static Result<std::shared_ptr<Service>> New(const std::string& dataDir);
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
  void stopBeforeRemoval(const std::string& id);          // the account's stop sequence
  void recordDeletedUID(const std::string& uid);          // cloud sync tombstones
  void scheduleSync();                                    // the delayed cloud sync
  void cancelRelogin(const std::string& id);              // automatic re-login timers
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
};

}  // namespace vn::service
