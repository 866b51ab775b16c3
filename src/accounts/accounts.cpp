#include "accounts/accounts.h"

#include "account/credential_notice.h"
#include "account/token.h"
#include "base/log.h"
#include "base/strings.h"
#include "platform/credential_protector.h"

namespace vn::accounts {

namespace {

// Must stay equal to kAccountsFile in data_migration.cpp, which names the same file when it is
// backed up before a migration.
constexpr const char* kAccountsFileName = "accounts.json";

}  // namespace

// ---- Construction ----

Result<std::shared_ptr<Accounts>> Accounts::Open(const std::string& dataDir, ProfileFolders folders,
                                                 std::shared_ptr<TimeSource> clock, MigrationSeams migrationSeams) {
  auto store = account::NewStore(dataDir + "/" + kAccountsFileName);
  if (!store) return fail(store.error());
  auto accounts = std::make_shared<Accounts>(dataDir, std::move(*store), std::move(folders), std::move(clock));
  // Runs before the pointer is handed out, so no listener or other thread can see ids or folder
  // names that are half changed.
  accounts->migrate(std::move(migrationSeams));
  accounts->normalizeOrder();
  return accounts;
}

void Accounts::migrate(MigrationSeams seams) {
  // Task logs live in logs/<profileDir> (pagelog::Log).
  std::vector<std::string> roots{dataDir_ + "/logs"};
  roots.insert(roots.end(), folders_.roots.begin(), folders_.roots.end());
  DataMigration migration({
      .dataDir = dataDir_,
      .store = *store_,
      .editSettings =
          [this](const std::function<void(SettingsMap&)>& edit) {
            // The lock lasts for one edit only. saveSettingsFile takes mu_ itself, so calling
            // saveSettings from inside an edit would deadlock.
            std::unique_lock lk(mu_);
            edit(settings_);
          },
      .saveSettings = [this] { return saveSettingsFile(); },
      .accountDirRoots = std::move(roots),
      .clock = clock_,
      .seams = std::move(seams),
  });
  // Ids go first; the directory pass lists the store again and so plans its changes with the new
  // ids.
  migration.migrateAccountIDs();
  migration.migrateProfileDirs();
}

// Public because std::make_shared has to reach it. The two callbacks given to profileDirs_ read
// the store and the folders each time they run, not once here. Without an exists function every
// folder name counts as free.
Accounts::Accounts(std::string dataDir, std::unique_ptr<account::Store> store, ProfileFolders folders,
                   std::shared_ptr<TimeSource> clock)
    : dataDir_(std::move(dataDir)),
      store_(std::move(store)),
      folders_(std::move(folders)),
      clock_(std::move(clock)),
      profileDirs_(
          [this] {
            std::vector<std::string> dirs;
            for (auto& a : store_->List()) dirs.push_back(std::move(a.ProfileDir));
            return dirs;
          },
          [this](const std::string& name) { return folders_.exists && folders_.exists(name); }) {
  LoadedSettings loaded = loadSettingsFile(dataDir_, clock_->now());
  settings_ = std::move(loaded.map);
  settingsProblem_ = std::move(loaded.problem);
  logLoadedSettings();
}

void Accounts::logLoadedSettings() const {
  // Only the constructor runs here; no other thread can see the map yet.
  if (settings_.empty()) {
    logf("[设置] 尚无账号设置（全部用默认值: 无头=关 节能=关 定时=关 08:00~23:00）");
    return;
  }
  for (const auto& [id, s] : settings_) {
    logf("[设置] {}: 无头={} 节能={} 定时={}", labelOf(id), s.Headless, s.PowerSaving, scheduleSummary(s.Periods));
  }
}

void Accounts::normalizeOrder() {
  // A false result skips the write. If the save fails, the new numbering still holds in memory and
  // opening goes on.
  if (!store_->NormalizeOrder()) return;
  if (auto r = store_->Save(); !r) logf("[账号] 保存序号失败: {}", r.error());
}

std::vector<Notice> Accounts::notices() const {
  std::vector<Notice> out;
  // The store seals with the current user's default protector.
  if (auto n = account::unreadableCredentialsNotice(*store_, platform::defaultProtectKeyFile())) {
    out.push_back(std::move(*n));
  }
  if (!settingsProblem_.empty()) out.push_back({kSettingsUnreadableNotice, settingsProblem_});
  return out;
}

// ---- Lookups ----

std::vector<account::Account> Accounts::list() const { return store_->List(); }

std::optional<account::Account> Accounts::find(const std::string& id) const { return store_->Get(id); }

std::optional<account::Account> Accounts::findByUID(std::string_view uid) const { return store_->GetByUID(uid); }

// Returns a copy, so the caller needs no lock. An id without an entry gets the defaults, which
// means an unknown account and one whose settings were never saved look the same here.
Settings Accounts::settingsOf(const std::string& id) const {
  std::shared_lock lk(mu_);
  auto it = settings_.find(id);
  return it == settings_.end() ? Settings::defaults() : it->second;
}

// Falls back to the id when the account is unknown or has no folder name, so log lines have
// something to print even for an account that is already gone.
std::string Accounts::labelOf(const std::string& id) const {
  auto account = store_->Get(id);
  return account && !account->ProfileDir.empty() ? account->ProfileDir : id;
}

// A stored order of 3 gives 3; an order of 0 or less, or an unknown id, gives kUnplacedOrder.
int Accounts::orderOf(const std::string& id) const {
  auto account = store_->Get(id);
  return account && account->Order > 0 ? account->Order : kUnplacedOrder;
}

// ---- Records ----

Result<account::Account> Accounts::addAccount(account::Account fresh) {
  if (fresh.ProfileDir.empty()) fresh.ProfileDir = profileDirs_.forUID(fresh.UID);
  const std::string uid = fresh.UID;
  if (auto r = store_->Add(std::move(fresh)); !r) return fail(r.error());
  if (auto r = store_->Save(); !r) return fail(r.error());
  auto added = store_->GetByUID(uid);
  if (!added) return failf("账号不存在: {}", uid);
  listeners_.each("新增账号", [&](AccountsListener& l) { l.accountAdded(*added); });
  announceChange();
  return *added;
}

Result<void> Accounts::renewCredential(const std::string& id, const Credential& credential, int64_t loginAtMs) {
  account::Account patch;
  patch.ServerInfoToken = credential.ServerInfoToken;
  patch.TokenExpireAt = account::credentialExpiryOf(credential.ServerInfoToken);
  patch.LastLoginAt = loginAtMs;
  patch.QQAccessToken = credential.QQAccessToken;
  patch.QQOpenid = credential.QQOpenid;
  if (auto r = store_->Update(id, patch); !r) return fail(r.error());
  if (auto r = store_->Save(); !r) return fail(r.error());
  if (auto renewed = store_->Get(id)) {
    listeners_.each("新增账号", [&](AccountsListener& l) { l.accountAdded(*renewed); });
  }
  announceChange();
  listeners_.each("凭证更新", [&](AccountsListener& l) { l.credentialRenewed(id); });
  return {};
}

// Returns nothing: a failed update or save is only logged, under the caller's tag, and the
// listeners are told only when both succeeded.
void Accounts::recordLogin(const std::string& id, int64_t loginAtMs, std::string_view logTag) {
  account::Account patch;
  patch.LastLoginAt = loginAtMs;
  const std::string label = labelOf(id);
  if (auto updated = store_->Update(id, patch); !updated) {
    logf("[{}] {} 刷新最后登录时间失败: {}", logTag, label, updated.error());
  } else if (auto saved = store_->Save(); !saved) {
    logf("[{}] {} 保存账号失败: {}", logTag, label, saved.error());
  } else {
    announceChange();
  }
}

Result<StoredChange> Accounts::updateFromStored(
    const std::string& id, const std::function<account::Account(const account::Account&)>& decide) {
  // There are two levels of failure: an error from this call is returned as the error of the whole
  // result, while a failed save travels inside the change as saved, next to the record before it
  // and the patch.
  auto patched = store_->UpdateFrom(id, decide);
  if (!patched) return fail(patched.error());
  StoredChange change{std::move(patched->before), std::move(patched->patch), {}};
  // An all-default patch is how decide says "leave it as it is". Nothing is written or announced,
  // and saved keeps its initial success value.
  if (change.patch == account::Account{}) return change;
  change.saved = store_->Save();
  if (change.saved) announceChange();
  if (change.saved && !change.patch.ServerInfoToken.empty()) {
    listeners_.each("凭证更新", [&](AccountsListener& l) { l.credentialRenewed(id); });
  }
  return change;
}

Result<bool> Accounts::adoptNewerCredential(const std::string& id, const account::Account& copy) {
  auto change = updateFromStored(id, [&](const account::Account& stored) {
    // Equal expiry counts as not newer: with 2000 stored, a copy at 2000 changes nothing and the
    // result is false, while a copy at 3000 is taken over and the result is true.
    if (stored.TokenExpireAt >= copy.TokenExpireAt) return account::Account{};
    account::Account patch = copy;
    if (stored.NameSetByUser) patch.Name.clear();  // the name the user gave stays
    return patch;
  });
  if (!change) return fail(change.error());
  if (!change->saved) return fail(change->saved.error());
  return !(change->patch == account::Account{});
}

void Accounts::announceChange() {
  listeners_.each("账号变更", [](AccountsListener& l) { l.accountsChanged(); });
}

// ---- The user's operations ----

Result<void> Accounts::Rename(const std::string& id, const std::string& name) {
  // Counts bytes, not characters: at three UTF-8 bytes per Chinese character, 85 of them (255
  // bytes) pass and 86 (258 bytes) are refused.
  if (name.size() > kMaxNameBytes) return failf("名称太长（最多 {} 字节）", kMaxNameBytes);
  account::Account patch;
  patch.Name = name;
  // The flag makes adoptNewerCredential drop the name that comes with a newer credential.
  patch.NameSetByUser = !name.empty();
  if (auto r = store_->Update(id, patch); !r) return r;
  if (auto r = store_->Save(); !r) return r;
  announceChange();
  return {};
}

Result<void> Accounts::Reorder(const std::vector<std::string>& ids) {
  if (auto r = store_->Reorder(ids); !r) return r;
  if (auto r = store_->Save(); !r) return failWrap("保存账号顺序失败", r.error());
  announceChange();
  return {};
}

Result<void> Accounts::Remove(const std::string& id, bool deleteProfile) {
  auto account = store_->Get(id);
  if (!account) return failf("账号不存在: {}", id);
  // Called before mu_ is taken, so listeners may call back into this object, and while the account
  // can still be looked up.
  listeners_.each("删除账号", [&](AccountsListener& l) { l.accountRemoving(*account); });
  bool hadSettings = false;
  {
    // With the settings entry under one hold of the lock: a concurrent settings save either
    // finds the account gone or stores its entry before this erases it.
    std::unique_lock lk(mu_);
    if (auto r = store_->Remove(id); !r) return r;
    hadSettings = settings_.erase(id) > 0;
  }
  if (auto r = store_->Save(); !r) return r;
  // The same fallback as labelOf, but taken from the copy made at the start, since the store no
  // longer has the record.
  const std::string profileDir = account->ProfileDir.empty() ? id : account->ProfileDir;
  if (hadSettings) {
    // Only logged, because the account itself is already removed and saved by now.
    if (auto r = saveSettingsFile(); !r) logf("[设置] {} 条目已清，但写盘失败: {}", profileDir, r.error());
  }
  listeners_.each("删除账号", [&](AccountsListener& l) { l.accountRemoved(*account); });
  if (deleteProfile && folders_.removeEverywhere) {
    if (auto r = folders_.removeEverywhere(profileDir); !r) return failWrap("账号已删除，但清理 profile 失败", r.error());
  }
  return {};
}

Result<void> Accounts::SaveSettings(const std::string& id, Settings settings) {
  // Runs before the check, so the periods that are validated are the ones that get stored.
  migrateLegacySchedule(settings);
  if (auto r = validateSchedulePeriods(settings.Periods); !r) return r;
  settings.ReloginMin = repairReloginMin(settings.ReloginMin);
  {
    std::unique_lock lk(mu_);
    if (!store_->Get(id)) return failf("账号不存在: {}", id);
    settings_[id] = settings;
  }
  // Called after the exclusive hold has ended, since saveSettingsFile locks mu_ again for its
  // snapshot. Listeners then get the local, repaired settings, even if another save has replaced
  // the map entry meanwhile.
  if (auto r = saveSettingsFile(); !r) return r;
  listeners_.each("保存设置", [&](AccountsListener& l) { l.settingsSaved(id, settings); });
  logf("[设置] {} 已保存: 无头={} 节能={} 定时={} 搜索节点={} 自动重登录={}({}分)", labelOf(id), settings.Headless,
       settings.PowerSaving, scheduleSummary(settings.Periods), settings.SearchEngine, settings.AutoRelogin,
       settings.ReloginMin);
  return {};
}

Result<void> Accounts::saveSettingsFile() {
  // This mutex exists only to order the file writes: without it, two saves could rename
  // their snapshots in the opposite order of taking them and leave the older map on disk.
  std::lock_guard writer(settingsWriteMu_);
  std::string text;
  {
    std::shared_lock lk(mu_);
    // Encodes every account's entry. If saves A and B have both edited the map before A encodes
    // it, A's file already holds both edits and B writes the same content again.
    text = encodeSettingsFile(settings_);
  }
  return writeSettingsFile(dataDir_, text);
}

// ---- Import ----

Result<std::string> Accounts::Import(std::string token, std::string method, std::string qqAccess,
                                     std::string qqOpenid) {
  // Trimming comes first so that a method or QQ field made of blanks alone counts as empty in the
  // checks below.
  token = std::string(trimUnicodeSpace(token));
  method = std::string(trimUnicodeSpace(method));
  qqAccess = std::string(trimUnicodeSpace(qqAccess));
  qqOpenid = std::string(trimUnicodeSpace(qqOpenid));

  auto info = account::ParseToken(token);
  if (!info) {
    // Only the length error keeps its own text; any other parse error becomes one general message
    // for the user.
    if (info.error().is(account::ErrTokenTooLong)) return fail(info.error());
    return fail("凭证无法识别，请确认复制的是完整的服务器凭证");
  }
  if (info->UID.empty() || info->UID == "0") return fail("凭证里没有角色信息，请重新从游戏里复制");
  if (method.empty()) return fail("请选择登录方式");
  std::string kind = account::loginMethodLabel(info->Platform);
  // For a platform without a label kind is empty, so no choice can match, and the message shows
  // the type as unknown.
  if (method != kind) {
    return failf("这张凭证对应的登录方式是「{}」，与所选的「{}」不一致", kind.empty() ? "未知" : kind, method);
  }
  if (method == "QQ" && (qqAccess.empty() || qqOpenid.empty())) return fail("QQ 登录还要填 access_token 和 openid");

  const int64_t now = clock_->nowUnixMs();
  // A known uid is renewed in place and keeps its id, name, settings and folder, so importing the
  // same character twice makes no second account.
  if (auto existing = store_->GetByUID(info->UID)) {
    if (auto r = renewCredential(existing->ID, {token, qqAccess, qqOpenid}, now); !r) return fail(r.error());
    return existing->ID;
  }

  account::Account fresh;
  fresh.UID = info->UID;
  // A placeholder built from the uid. NameSetByUser is not set here, unlike in Rename.
  fresh.Name = "未命名（" + info->UID + "）";
  fresh.ServerID = info->ServerID;
  fresh.ServerInfoToken = token;
  fresh.TokenExpireAt = account::credentialExpiryOf(*info);
  fresh.LastLoginAt = now;
  fresh.QQAccessToken = qqAccess;
  fresh.QQOpenid = qqOpenid;
  // ProfileDir is still empty here, so addAccount picks the folder name from the uid.
  auto added = addAccount(std::move(fresh));
  if (!added) return fail(added.error());
  return added->ID;
}

}  // namespace vn::accounts
