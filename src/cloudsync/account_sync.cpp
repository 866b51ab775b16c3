#include "cloudsync/account_sync.h"

#include <map>
#include <set>

#include "base/log.h"
#include "base/task.h"
#include "cloud/api_error.h"

namespace vn::cloudsync {
namespace {

using cloud::CloudAccount;
using nlohmann::json;

// Set while a sync changes the local accounts on this thread: the change announcements that
// come back from the accounts component must not schedule another sync or mark a tombstone.
thread_local bool syncIsChanging = false;

struct SyncChanging {
  SyncChanging() { syncIsChanging = true; }
  ~SyncChanging() { syncIsChanging = false; }
};

// The cloud's copy as a local patch.
account::Account patchFrom(const CloudAccount& row) {
  account::Account p;
  p.Name = row.Name;
  p.ServerID = row.ServerID;
  p.ServerInfoToken = row.ServerInfoToken;
  p.TokenExpireAt = row.TokenExpireAt;
  p.LastLoginAt = row.LastLoginAt;
  p.Avatar = row.Avatar;
  p.QQAccessToken = row.QQAccessToken;
  p.QQOpenid = row.QQOpenid;
  return p;
}

// True when a field set in the patch differs from the local one.
bool patchDiffers(const account::Account& a, const account::Account& p) {
  auto text = [](const std::string& local, const std::string& patch) { return !patch.empty() && patch != local; };
  auto number = [](int64_t local, int64_t patch) { return patch != 0 && patch != local; };
  return text(a.Name, p.Name) || text(a.ServerID, p.ServerID) || text(a.ServerInfoToken, p.ServerInfoToken) ||
         number(a.TokenExpireAt, p.TokenExpireAt) || number(a.LastLoginAt, p.LastLoginAt) || text(a.Avatar, p.Avatar) ||
         text(a.QQAccessToken, p.QQAccessToken) || text(a.QQOpenid, p.QQOpenid);
}

bool localShouldPush(const account::Account& a, const CloudAccount& row) {
  return a.Name != row.Name || a.ServerID != row.ServerID || a.ServerInfoToken != row.ServerInfoToken ||
         a.TokenExpireAt != row.TokenExpireAt || (a.TokenExpireAt == row.TokenExpireAt && a.LastLoginAt > row.LastLoginAt) ||
         a.Avatar != row.Avatar || a.QQAccessToken != row.QQAccessToken || a.QQOpenid != row.QQOpenid ||
         (a.Order >= 1 && a.Order != row.Order);
}

json pushPatch(const account::Account& a, const CloudAccount& row) {
  json p{{"name", a.Name},
         {"uid", a.UID},
         {"serverId", a.ServerID},
         {"serverInfoToken", a.ServerInfoToken},
         {"tokenExpireAt", a.TokenExpireAt},
         {"avatar", a.Avatar},
         {"qqAccessToken", a.QQAccessToken},
         {"qqOpenid", a.QQOpenid}};
  if (a.Order > 0) p["order"] = a.Order;
  if (a.LastLoginAt > row.LastLoginAt) p["lastLoginAt"] = a.LastLoginAt;
  return p;
}

CloudAccount cloudCopyOf(const account::Account& a) {
  CloudAccount c;
  c.ID = a.ID;
  c.ProfileDir = a.ProfileDir;
  c.UID = a.UID;
  c.Name = a.Name.empty() ? a.UID : a.Name;
  c.ServerID = a.ServerID;
  c.Order = a.Order;
  c.LastLoginAt = a.LastLoginAt;
  c.ServerInfoToken = a.ServerInfoToken;
  c.TokenExpireAt = a.TokenExpireAt;
  c.Avatar = a.Avatar;
  c.QQAccessToken = a.QQAccessToken;
  c.QQOpenid = a.QQOpenid;
  return c;
}

account::Account pulledAccount(const CloudAccount& row) {
  account::Account a;  // a new id and, from the uid, a profile folder are given when it is added
  a.UID = row.UID;
  a.Name = row.Name.empty() ? "未命名（" + row.UID + "）" : row.Name;
  a.ServerID = row.ServerID;
  a.Order = row.Order;
  a.ServerInfoToken = row.ServerInfoToken;
  a.TokenExpireAt = row.TokenExpireAt;
  a.LastLoginAt = row.LastLoginAt;
  a.Avatar = row.Avatar;
  a.QQAccessToken = row.QQAccessToken;
  a.QQOpenid = row.QQOpenid;
  return a;
}

}  // namespace

nlohmann::ordered_json SyncResult::toJson() const {
  if (!ok) return {{"ok", false}, {"reason", "未登录"}};
  return {{"ok", true}, {"pulled", pulled}, {"merged", merged}, {"pushed", pushed}, {"deleted", deleted}, {"failed", failed}};
}

AccountSync::AccountSync(Needs needs)
    : needs_(std::move(needs)), tombstones_(needs_.desktopDir, needs_.clock), record_(needs_.desktopDir, needs_.clock) {
  tombstones_.load();
  record_.load();
}

AccountSync::~AccountSync() { Stop(); }

void AccountSync::SetOnAccountsChanged(std::function<void()> notify) {
  std::lock_guard lk(notifyMu_);
  onAccountsChanged_ = std::move(notify);
}

void AccountSync::notifyAccountsChanged() {
  std::function<void()> notify;
  {
    std::lock_guard lk(notifyMu_);
    notify = onAccountsChanged_;
  }
  if (notify) notify();
}

// ---- Scheduling ----

void AccountSync::ScheduleAccountSync() {
  std::lock_guard lk(timerMu_);
  if (stopped_) return;
  timer_.cancel();
  std::weak_ptr<AccountSync> weak = weak_from_this();
  timer_ = needs_.clock->after(kSyncDebounce, [weak] {
    // The clock's timer thread must not wait for the network.
    if (auto self = weak.lock()) runTask("账号同步", [self] { self->runScheduled(); });
  });
}

void AccountSync::runScheduled() {
  if (auto r = SyncAccounts(); !r) logf("[同步] 自动同步失败（留待下轮）: {}", r.error());
}

void AccountSync::Stop() {
  std::lock_guard lk(timerMu_);
  stopped_ = true;
  timer_.cancel();
}

// ---- What the accounts component announces ----

void AccountSync::accountsChanged() {
  if (!syncIsChanging) ScheduleAccountSync();
}

// An account deleted on another computer has no cloud copy to delete, and a copy that shows up
// later was put there on purpose (and is pulled like any other): it gets no tombstone, however
// the user removes it here.
void AccountSync::accountRemoving(const account::Account& account) {
  if (syncIsChanging) return;
  const bool deletedElsewhere = record_.deletedElsewhere(account.UID);
  record_.forget(account.UID);
  if (!deletedElsewhere) markAccountDeleted(account.UID);
}

void AccountSync::accountAdded(const account::Account& account) {
  if (syncIsChanging || account.UID.empty()) return;
  const bool hadTombstone = tombstones_.clear(account.UID);
  const bool hadRecord = record_.addedHere(account.UID);
  if (hadTombstone || hadRecord) logf("[同步] 账号 uid {} 重新加入本机，不再按已删除处理", account.UID);
}

void AccountSync::markAccountDeleted(const std::string& uid) {
  if (!tombstones_.add(uid)) return;
  logf("[同步] 账号 uid {} 已记入待删表（云端下一轮删）", uid);
  ScheduleAccountSync();
}

// ---- Accounts deleted on another machine ----

Result<account::Account> AccountSync::markedAccount(const std::string& id) const {
  auto a = needs_.accounts->find(id);
  if (!a) return failf("账号不存在: {}", id);
  if (a->UID.empty() || !record_.deletedElsewhere(a->UID)) return fail("该账号没有“已在其他电脑删除”的标记");
  return *a;
}

Result<void> AccountSync::RemoveDeletedElsewhere(const std::string& id, bool deleteProfile) {
  auto a = markedAccount(id);
  if (!a) return fail(a.error());
  if (auto r = needs_.removeLocal(id, deleteProfile); !r) return r;
  logf("[同步] {}（uid {}）已在其他电脑删除，按用户选择删除本机账号", a->Name, a->UID);
  return {};
}

Result<void> AccountSync::KeepDeletedElsewhere(const std::string& id) {
  auto a = markedAccount(id);
  if (!a) return fail(a.error());
  if (!record_.keep(a->UID)) return fail("该账号没有“已在其他电脑删除”的标记");
  logf("[同步] {}（uid {}）已在其他电脑删除，按用户选择保留，下轮同步重新上传", a->Name, a->UID);
  ScheduleAccountSync();
  return {};
}

// ---- Damaged sync files ----

namespace {

// "<what> 无法读取: <cause>；原文件已另存为 <copy>。<held>".
Notice damageNotice(const char* kind, const char* what, const FileDamage& damage, const char* held) {
  std::string message = fmt::format("{}无法读取: {}", what, damage.cause);
  message += damage.copy.empty() ? std::string("；另存副本失败") : fmt::format("；原文件已另存为 {}", damage.copy);
  message += fmt::format("。{}；关闭后照常同步，如有已删除的账号重新出现，请再删除一次", held);
  return {kind, std::move(message)};
}

}  // namespace

std::vector<Notice> AccountSync::notices() const {
  std::vector<Notice> out;
  if (auto damage = tombstones_.damage()) {
    out.push_back(damageNotice(kTombstonesUnreadableNotice, "账号同步的待删记录（accsync.json）", *damage,
                               "其中记着的已删除账号可能会被云端同步拉回，所以关闭本提示前不从云端拉取账号"));
  }
  if (auto damage = record_.damage()) {
    out.push_back(damageNotice(kCloudRecordUnreadableNotice, "账号同步的云端记录（cloudseen.json）", *damage,
                               "其中记着哪些账号已在其他电脑删除，为免它们被重新上传，关闭本提示前不向云端上传账号"));
  }
  return out;
}

Result<void> AccountSync::AcknowledgeNotice(const std::string& kind) {
  if (kind == kTombstonesUnreadableNotice) {
    if (tombstones_.acknowledgeDamage()) logf("[同步] 用户已知悉待删记录损坏，恢复从云端拉取账号");
  } else if (kind == kCloudRecordUnreadableNotice) {
    if (record_.acknowledgeDamage()) logf("[同步] 用户已知悉云端账号记录损坏，恢复上传本机账号");
  } else {
    return failf("没有这种提示: {}", kind);
  }
  ScheduleAccountSync();
  return {};
}

// ---- One run ----

Result<SyncResult> AccountSync::SyncAccounts() {
  std::lock_guard running(syncMu_);
  SyncResult result;
  if (needs_.cloud->CloudUserID() == 0) return result;
  auto list = needs_.cloud->CloudListAccountsInfo();
  if (!list) return failWrap("拉取云端账号失败", list.error());
  result.ok = true;
  SyncChanging changing;
  record_.beginFor({list->server, list->userId});

  // The cloud index: per uid the row logged in last (the first listed on a tie).
  std::map<std::string, CloudAccount> index;
  std::vector<std::string> seenNow;
  for (const auto& row : list->rows) {
    if (row.UID.empty()) continue;
    seenNow.push_back(row.UID);
    auto it = index.find(row.UID);
    if (it == index.end() || row.LastLoginAt > it->second.LastLoginAt) index[row.UID] = row;
  }
  record_.addSeen(seenNow);
  const std::set<std::string> inCloud(seenNow.begin(), seenNow.end());
  bool localChanged = false;
  bool marksChanged = false;

  // Deletions made here.
  for (const auto& uid : tombstones_.list()) {
    auto it = index.find(uid);
    if (it == index.end()) {
      tombstones_.clear(uid);
      continue;
    }
    if (auto r = needs_.cloud->CloudDeleteAccount(it->second.ID); !r) {
      logf("[同步] 云端删除 uid {} 失败（留待下轮）: {}", uid, r.error());
      ++result.failed;
      continue;
    }
    logf("[同步] 云端已删除 uid {}（{}）", uid, it->second.Name);
    index.erase(it);
    tombstones_.clear(uid);
    ++result.deleted;
  }

  // On both sides.
  for (const auto& a : needs_.accounts->list()) {
    if (a.UID.empty()) continue;
    auto it = index.find(a.UID);
    if (it == index.end()) continue;
    const CloudAccount row = it->second;
    index.erase(it);
    if (tombstones_.contains(a.UID)) continue;
    if (record_.unmark(a.UID)) {
      logf("[同步] {}（uid {}）又出现在云端，取消“已在其他电脑删除”标记", a.Name, a.UID);
      marksChanged = true;
    }
    if (a.TokenExpireAt < row.TokenExpireAt) {
      const account::Account patch = patchFrom(row);
      if (!patchDiffers(a, patch)) continue;
      auto taken = needs_.records->adoptNewerCredential(a.ID, patch);
      if (!taken) {
        logf("[同步] 覆盖本地 {} 失败: {}", a.ProfileDir, taken.error());
        ++result.failed;
      } else if (*taken) {
        logf("[同步] {}（{}）用云端新凭证覆盖本地（过期 {} → {}）", a.Name, a.ProfileDir, a.TokenExpireAt, row.TokenExpireAt);
        ++result.merged;
        localChanged = true;
      }
      // Not taken: the credential was renewed here meanwhile; the next sync pushes it.
      continue;
    }
    if (!localShouldPush(a, row)) continue;
    if (auto r = needs_.cloud->CloudUpdateAccount(row.ID, pushPatch(a, row)); !r) {
      logf("[同步] 推送 {}（{}）失败（留待下轮）: {}", a.Name, a.ProfileDir, r.error());
      ++result.failed;
      continue;
    }
    ++result.pushed;
    logf("[同步] 已推送 {}（{}）到云端", a.Name, a.ProfileDir);
  }

  // Only in the cloud.
  if (auto damage = tombstones_.damage(); damage && !index.empty()) {
    logf("[同步] 待删记录损坏，用户确认提示前不拉取云端账号（{} 个）", index.size());
    index.clear();
  }
  for (const auto& [uid, row] : index) {
    if (tombstones_.contains(uid)) continue;
    auto added = needs_.records->addAccount(pulledAccount(row));
    if (!added) {
      logf("[同步] 云端账号 {}（uid {}）落到本地失败: {}", row.Name, uid, added.error());
      ++result.failed;
      continue;
    }
    ++result.pulled;
    logf("[同步] 云端账号 {}（uid {}）已拉到本地 → {}", row.Name, uid, added->ProfileDir);
    localChanged = true;
  }

  // Only here: uploaded, unless it was in the cloud before and was deleted there.
  const bool uploadsHeld = record_.damage().has_value();
  int heldUploads = 0;
  std::set<std::string> reportedDeleted;
  for (const auto& d : list->deleted) reportedDeleted.insert(d.UID);
  for (const auto& a : needs_.accounts->list()) {
    if (a.UID.empty() || inCloud.contains(a.UID) || tombstones_.contains(a.UID)) continue;
    if (record_.deletedElsewhere(a.UID)) continue;  // waits for the user's choice
    if (record_.markIfDeletedElsewhere(a.UID, reportedDeleted.contains(a.UID))) {
      logf("[同步] {}（uid {}）已在其他电脑删除，本机保留并标记，等用户选择删除或重新上传", a.Name, a.UID);
      marksChanged = true;
      continue;
    }
    if (uploadsHeld) {
      ++heldUploads;
      continue;
    }
    if (auto r = needs_.cloud->CloudCreateAccount(cloudCopyOf(a)); !r) {
      logf("[同步] 上传 {}（{}）失败（留待下轮）: {}", a.Name, a.ProfileDir, r.error());
      ++result.failed;
      continue;
    }
    record_.uploaded(a.UID);
    ++result.pushed;
    logf("[同步] {}（{}）已上传到云端", a.Name, a.ProfileDir);
  }

  if (heldUploads > 0) logf("[同步] 云端账号记录损坏，用户确认提示前不上传本机账号（{} 个）", heldUploads);

  if (localChanged || marksChanged) notifyAccountsChanged();
  if (result.any()) {
    logf("[同步] 一轮完成: 拉 {} · 合并 {} · 推 {} · 删 {} · 失败 {}", result.pulled, result.merged, result.pushed,
         result.deleted, result.failed);
  }
  return result;
}

}  // namespace vn::cloudsync
