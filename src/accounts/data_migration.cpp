#include "accounts/data_migration.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_set>
#include <utility>

#include "accounts/migration_backup.h"
#include "accounts/profile_dir.h"
#include "base/log.h"
#include "base/random.h"
#include "base/strings.h"
#include "base/utf8_path.h"

namespace vn::accounts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccountsFile = "accounts.json";

std::string lastElement(const fs::path& p) { return pathToUtf8(p.filename()); }

// For log lines: "acc-1" and "acc-2" give "[acc-1 acc-2]", and an empty list gives "[]".
std::string joinKeys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? " " : "") + keys[i];
  return out + "]";
}

}  // namespace

bool isOldFormName(std::string_view name) {
  constexpr std::string_view prefix = "acc-";
  // The length test refuses a bare "acc-", which all_of would accept because it is true for an
  // empty range. So "acc-12" passes, while "acc-" and "acc-1a" do not.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

DataMigration::DataMigration(Needs needs) : needs_(std::move(needs)) {}

// Does nothing when no callback was given.
void DataMigration::reached(std::string_view what) {
  if (needs_.seams.reached) needs_.seams.reached(what);
}

std::string DataMigration::dataFile(std::string_view name) const {
  return pathToUtf8(pathFromUtf8(needs_.dataDir) / pathFromUtf8(name));
}

// ---- Account ids ----

void DataMigration::migrateAccountIDs() {
  const auto accounts = needs_.store.List();
  std::vector<std::pair<std::string, std::string>> changed;  // old id, new id
  for (const auto& a : accounts) {
    if (!isOldFormName(a.ID)) continue;
    std::string fresh = newUUIDv4();
    if (auto r = needs_.store.SetID(a.ID, fresh); !r) {
      logf("[迁移] 账号 {} 的 id 换 uuid 失败（保持原样）: {}", a.ID, r.error());
      continue;
    }
    changed.emplace_back(a.ID, std::move(fresh));
  }
  // A run killed after saving the new ids and before saving the settings left the settings
  // under the old ids. The id change keeps the directory name, so the account whose profile
  // directory is the old id (and that has no settings of its own) is the one they belong to.
  std::vector<std::pair<std::string, std::string>> recovered;  // old id, the account's id
  bool oldKeys = false;
  needs_.editSettings([&](SettingsMap& m) {
    for (const auto& [key, settings] : m) {
      if (!isOldFormName(key)) continue;
      oldKeys = true;
      for (const auto& a : accounts) {
        if (a.ProfileDir == key && !isOldFormName(a.ID) && !m.contains(a.ID)) {
          recovered.emplace_back(key, a.ID);
          break;
        }
      }
    }
  });
  if (changed.empty() && !oldKeys) return;

  const auto now = needs_.clock->now();
  backupFile(dataFile(kAccountsFile), "uuid", now);
  backupFile(dataFile(kSettingsFileName), "uuid", now);
  reached("backups");

  // The store is saved before the settings: a run cut short in between leaves settings under
  // old ids, which the next run gives back to their accounts (above), and never settings
  // under ids that accounts.json does not hold.
  needs_.editSettings([&](SettingsMap& m) {
    for (const auto& pairs : {changed, recovered}) {
      for (const auto& [from, to] : pairs) {
        if (auto it = m.find(from); it != m.end()) m[to] = it->second;
      }
    }
  });
  bool storeSaved = true;
  if (!changed.empty()) {
    if (auto r = needs_.store.Save(); !r) {
      storeSaved = false;
      logf("[迁移] ⚠️ 账号库落盘失败: {}", r.error());
    }
    reached("accounts saved");
  }

  std::unordered_set<std::string> movedFrom;
  for (const auto& pair : changed) movedFrom.insert(pair.first);
  std::set<std::string> orphans;
  needs_.editSettings([&](SettingsMap& m) {
    for (auto it = m.begin(); it != m.end();) {
      const bool moved = movedFrom.contains(it->first);
      // Until accounts.json holds the new ids, the old key is the one the file still names.
      if (!isOldFormName(it->first) || (moved && !storeSaved)) {
        ++it;
        continue;
      }
      const bool isRecovered = std::any_of(recovered.begin(), recovered.end(),
                                           [&](const auto& pair) { return pair.first == it->first; });
      if (!moved && !isRecovered) orphans.insert(it->first);
      it = m.erase(it);
    }
  });
  if (!orphans.empty()) {
    logf("[迁移] 清掉 {} 条孤儿设置（账号已不在库中）: {}", orphans.size(),
         joinKeys(std::vector<std::string>(orphans.begin(), orphans.end())));
  }
  // With the store unsaved, settings.json keeps naming the ids accounts.json still holds; the
  // next start repeats the change.
  if (storeSaved) {
    if (auto r = needs_.saveSettings(); !r) logf("[迁移] ⚠️ 设置落盘失败: {}", r.error());
    reached("settings saved");
  }
  if (!changed.empty()) logf("[迁移] {} 个账号的 id 已从 acc-N 换成 uuid（profileDir 与磁盘目录保持不变）", changed.size());
}

// ---- Directory names ----

void DataMigration::migrateProfileDirs() {
  // All plans are made before the first move, so a start with nothing to rename returns without
  // making a backup.
  struct DirPlan {
    std::string id, name, oldDir, newDir;
  };
  std::vector<DirPlan> plans;
  for (const auto& a : needs_.store.List()) {
    if (!isOldFormName(a.ProfileDir)) continue;
    // The uid becomes a path element, so only 1 to 20 decimal digits other than "0" are accepted;
    // separators and dots cannot get in.
    if (!isUIDDirName(a.UID)) {
      logf("[迁移] 账号 {}（{}）uid {} 形状异常，目录保持 {}", a.Name, a.ID, quote(a.UID), a.ProfileDir);
      continue;
    }
    plans.push_back({a.ID, a.Name, a.ProfileDir, a.UID});
  }
  if (plans.empty()) return;

  backupFile(dataFile(kAccountsFile), "uid-dir", needs_.clock->now());
  reached("backups");

  int moved = 0;
  for (const auto& plan : plans) {
    bool allMoved = true;
    for (const auto& root : needs_.accountDirRoots) {
      // Stops at the first root that fails and leaves the stored name old, so the next start plans
      // this account again. If the logs moved but a browser folder did not, that start finds no
      // old log directory, counts it as done and goes on to the browser folder.
      if (!renameDirIfExists(root, plan.oldDir, plan.newDir)) {
        allMoved = false;
        break;
      }
    }
    if (!allMoved) continue;
    // Recorded only after every root has moved, because a single stored name stands for the
    // directories under all of them.
    if (auto r = needs_.store.SetProfileDir(plan.id, plan.newDir); !r) {
      logf("[迁移] 更新 {} 的 profileDir 失败（目录已搬，下次启动重试字段）: {}", plan.name, r.error());
      continue;
    }
    logf("[迁移] 目录名已对齐 uid：{} → {}（账号 {}）", plan.oldDir, plan.newDir, plan.name);
    ++moved;
  }
  if (moved == 0) return;
  // If this fails, the file still has the old name although the directories have moved; the next
  // start finds nothing left to move and only sets the name again.
  if (auto r = needs_.store.Save(); !r) logf("[迁移] ⚠️ 账号库落盘失败: {}", r.error());
  reached("accounts saved");
  logf("[迁移] {} 个账号的目录名已从 acc-N 换成游戏 uid（chrome-profiles / edge-profiles / logs）", moved);
}

Result<void> DataMigration::renameDir(const std::string& from, const std::string& to) {
  if (needs_.seams.renameDir) return needs_.seams.renameDir(from, to);
  std::error_code ec;
  // The error_code form reports failure as a value instead of throwing.
  fs::rename(pathFromUtf8(from), pathFromUtf8(to), ec);
  if (ec) return failf("rename {} {}: {}", from, to, ec.message());
  return {};
}

bool DataMigration::renameDirIfExists(const std::string& base, const std::string& oldName, const std::string& newName) {
  const fs::path oldPath = pathFromUtf8(base) / pathFromUtf8(oldName);
  const fs::path newPath = pathFromUtf8(base) / pathFromUtf8(newName);
  std::error_code ec;
  // Looks at the entry itself without following links, so even a link with a missing target counts
  // as present.
  const auto oldStatus = fs::symlink_status(oldPath, ec);
  // A missing path may also set ec, so the type is what separates "not there", which is fine, from
  // a lookup that really failed.
  if (ec && oldStatus.type() != fs::file_type::not_found) {
    logf("[迁移] 查看 {} 失败: {}（本次跳过）", pathToUtf8(oldPath), ec.message());
    return false;
  }
  if (!fs::exists(oldStatus)) return true;

  if (fs::exists(fs::symlink_status(newPath, ec))) {
    // For newName "10001" this gives "10001.old-" and the stamp in the same folder. If that rename
    // fails, the old directory has not been touched yet.
    fs::path aside = newPath;
    aside += pathFromUtf8(".old-" + migrationStamp(needs_.clock->now()));
    if (auto r = renameDir(pathToUtf8(newPath), pathToUtf8(aside)); !r) {
      logf("[迁移] {} 已存在且挪不动（{}），本次跳过", lastElement(newPath), r.error());
      return false;
    }
    logf("[迁移] {} 已存在，旧目录保留为 {}", lastElement(newPath), lastElement(aside));
    reached("set aside");
  }

  for (int attempt = 1; attempt <= kDirMoveAttempts; ++attempt) {
    if (renameDir(pathToUtf8(oldPath), pathToUtf8(newPath))) {
      reached("moved");
      return true;
    }
    // Waits only between attempts: three tries mean at most two pauses of 300 ms, 600 ms for one
    // directory.
    if (attempt < kDirMoveAttempts) needs_.clock->sleepFor(kDirMoveRetryEvery, {});
  }
  logf("[迁移] {} → {} 搬不动（Chrome 可能还开着该账号的窗口），下次启动重试", oldName, newName);
  return false;
}

}  // namespace vn::accounts
