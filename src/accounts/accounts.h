#pragma once
// The stored accounts and each account's run options: accounts.json and settings.json, the
// display order, and the profile folder names of new accounts. Every operation may be called
// from any thread.
//
// Locking: mu_ guards settings_ and makes "the account is stored" and "its settings are
// stored" one fact, so a removal and a settings save of the same account never interleave.
// It is held for map work only; files are written outside it. The store guards itself.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/data_migration.h"
#include "accounts/listener.h"
#include "accounts/profile_dir.h"
#include "accounts/settings.h"
#include "accounts/settings_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/listeners.h"
#include "base/notice.h"

namespace vn::accounts {

inline constexpr const char* kSettingsUnreadableNotice = "settings-unreadable";

// Longest display name accepted, in bytes; far above any name a player types.
inline constexpr size_t kMaxNameBytes = 256;

// The browser profile folders of accounts, whichever browser they belong to.
struct ProfileFolders {
  std::function<bool(const std::string& name)> exists;
  std::function<Result<void>(const std::string& name)> removeEverywhere;
  // Every browser's profile root folder.
  std::vector<std::string> roots;
};

class Accounts final : public AccountLookup, public AccountRecords {
 public:
  // Opens accounts.json in dataDir (a load error is returned unchanged and nothing is made),
  // then settings.json, brings data of earlier versions to the current form (ids, directory
  // names) and renumbers the places.
  static Result<std::shared_ptr<Accounts>> Open(const std::string& dataDir, ProfileFolders folders,
                                                std::shared_ptr<TimeSource> clock = vn::clock(),
                                                MigrationSeams migrationSeams = {});
  Accounts(std::string dataDir, std::unique_ptr<account::Store> store, ProfileFolders folders,
           std::shared_ptr<TimeSource> clock);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  void addListener(const std::shared_ptr<AccountsListener>& listener) { listeners_.add(listener); }

  // ---- AccountLookup ----
  std::vector<account::Account> list() const override;
  std::optional<account::Account> find(const std::string& id) const override;
  std::optional<account::Account> findByUID(std::string_view uid) const override;
  Settings settingsOf(const std::string& id) const override;
  std::string labelOf(const std::string& id) const override;
  int orderOf(const std::string& id) const override;

  // ---- AccountRecords ----
  Result<account::Account> addAccount(account::Account fresh) override;
  Result<void> renewCredential(const std::string& id, const Credential& credential, int64_t loginAtMs) override;
  void recordLogin(const std::string& id, int64_t loginAtMs, std::string_view logTag) override;
  Result<StoredChange> updateFromStored(
      const std::string& id, const std::function<account::Account(const account::Account&)>& decide) override;

  // ---- The user's operations ----
  // Sets the display name, which from now on stays whatever the character is called in the
  // game; an empty name changes nothing but still saves.
  Result<void> Rename(const std::string& id, const std::string& name);
  Result<void> Reorder(const std::vector<std::string>& ids);
  // Tells the listeners (whatever runs for the account ends), then removes the account and
  // its settings, and with deleteProfile its profile folders.
  Result<void> Remove(const std::string& id, bool deleteProfile);
  // Validates (periods), repairs (re-login interval), stores and writes the settings.
  Result<void> SaveSettings(const std::string& id, Settings settings);
  // Adds the account of a pasted server-info token, or renews the credential of the stored
  // account with the same uid. Returns the account's id.
  Result<std::string> Import(std::string token, std::string method, std::string qqAccess, std::string qqOpenid);

  // Profile folder names for new accounts (see ProfileDirAllocator).
  std::string profileDirForUID(std::string_view uid) { return profileDirs_.forUID(uid); }
  std::string allocProfileDir() { return profileDirs_.allocate(); }

  // What the user must know about the stored files: credentials the current key cannot open,
  // a settings file that could not be read (kept as a dated copy). Asked anew each time, so a
  // notice ends once its cause is mended.
  std::vector<Notice> notices() const;

 private:
  void logLoadedSettings() const;
  void migrate(MigrationSeams seams);
  void normalizeOrder();
  // Writes the whole map. Writers are serialised so the file always ends up holding the
  // newest map, whatever order overlapping saves finish in.
  Result<void> saveSettingsFile();
  void announceChange();

  const std::string dataDir_;
  const std::unique_ptr<account::Store> store_;
  const ProfileFolders folders_;
  const std::shared_ptr<TimeSource> clock_;
  ProfileDirAllocator profileDirs_;
  Listeners<AccountsListener> listeners_;
  std::string settingsProblem_;  // set once, before the component is shared

  mutable std::shared_mutex mu_;
  SettingsMap settings_;
  // Held across snapshot, write and rename of settings.json (never together with mu_
  // exclusively), so saves finish in the order they took their snapshots.
  std::mutex settingsWriteMu_;
};

}  // namespace vn::accounts
