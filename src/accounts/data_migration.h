#pragma once
// Brings data of earlier versions to the current form, once per start, before any account can
// run: account ids "acc-N" become random UUIDs, and directories named "acc-N" (task logs and
// browser profiles) are renamed after the account's game uid. Files are backed up before they
// change; every failure is logged and left for the next start, and an interrupted run (a crash,
// a kill) is completed by the next start without losing an account, its settings or a
// directory. Once everything has the current form the migrations find nothing and write
// nothing.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "accounts/settings_file.h"
#include "base/clock.h"
#include "base/error.h"

namespace vn::accounts {

// "acc-" followed by one or more decimal digits.
bool isOldFormName(std::string_view name);

struct MigrationSeams {
  // Renames one directory; the file system's rename when empty.
  std::function<Result<void>(const std::string& from, const std::string& to)> renameDir;
  // Told each time a migration has changed something on disk, with what it changed.
  std::function<void(std::string_view what)> reached;
};

// A directory that cannot be moved gets this many attempts per start, this far apart (the
// browser of an earlier run may still be letting go of it).
inline constexpr int kDirMoveAttempts = 3;
inline constexpr auto kDirMoveRetryEvery = std::chrono::milliseconds(300);

class DataMigration {
 public:
  struct Needs {
    std::string dataDir;
    account::Store& store;
    // Runs the edit on the settings map under the lock that guards it.
    std::function<void(const std::function<void(SettingsMap&)>&)> editSettings;
    std::function<Result<void>()> saveSettings;
    // The folders that hold a directory named after each account, in the order they are
    // moved: the task logs, then every browser's profile root.
    std::vector<std::string> accountDirRoots;
    std::shared_ptr<TimeSource> clock;
    MigrationSeams seams;
  };

  explicit DataMigration(Needs needs);

  void migrateAccountIDs();
  void migrateProfileDirs();

  // Moves base/oldName to base/newName, first setting aside a directory already called newName.
  // True when there was nothing to move or the move succeeded.
  bool renameDirIfExists(const std::string& base, const std::string& oldName, const std::string& newName);

 private:
  void reached(std::string_view what);
  Result<void> renameDir(const std::string& from, const std::string& to);
  std::string dataFile(std::string_view name) const;

  Needs needs_;
};

}  // namespace vn::accounts
