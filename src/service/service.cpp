/*
 * Joins the account store, the browser manager, the per-account settings and the run-time records
 * behind one set of calls. Account edits change the store, save it and then request a sync. mu_
 * guards the run-time records and the settings map, while callbacks, page logs and settings file
 * writes have mutexes of their own. Work that takes mu_ itself, writes files or calls back is done
 * after mu_ is released. Listing or fetching accounts first corrects records whose browser has
 * gone.
 */
#include "service/service.h"

#include <exception>
#include <filesystem>

#include "base/log.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "platform/open_folder.h"

namespace vn::service {

namespace {

constexpr const char* kAccountsFileName = "accounts.json";

// Keeps an exception thrown by a callback from unwinding into the service: it is logged and
// dropped. An empty callback is skipped.
template <class F, class... A>
void callSafely(const char* what, const F& cb, A&&... args) {
  if (!cb) return;
  try {
    cb(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    logf("[app] {} 回调出错: {}", what, e.what());
  } catch (...) {
    logf("[app] {} 回调出错", what);
  }
}

}  // namespace

// ---- Construction ----

Result<std::shared_ptr<Service>> Service::New(const std::string& dataDir, int firstDebugPort) {
  auto store = account::NewStore(dataDir + "/" + kAccountsFileName);
  if (!store) return fail(store.error());
  auto svc = std::make_shared<Service>(Token{}, dataDir, std::move(*store), chrome::NewManager(dataDir, firstDebugPort));
  svc->startCloudServices();
  svc->applyClientSettings();
  svc->acctSettings_ = loadSettingsFile(dataDir);
  svc->logLoadedSettings();
  svc->runDataMigrations();
  svc->normalizeOrder();
  // Comes last because the steps above fill the settings map without taking mu_, which holds only
  // while no other thread uses the service.
  svc->startBackgroundLoops();
  return svc;
}

// profileDirs_ gets two callbacks on this object: one lists the directories of the stored
// accounts, the other asks the manager whether a profile exists. Both read the current state when
// called, not a snapshot from construction.
Service::Service(Token, std::string dataDir, std::unique_ptr<account::Store> store,
                 std::shared_ptr<chrome::Manager> browsers)
    : dataDir_(std::move(dataDir)),
      store_(std::move(store)),
      chrome_(std::move(browsers)),
      profileDirs_(
          [this] {
            std::vector<std::string> dirs;
            for (auto& a : store_->List()) dirs.push_back(std::move(a.ProfileDir));
            return dirs;
          },
          [this](const std::string& name) { return chrome_->ProfileExists(name); }) {}

Service::~Service() = default;

void Service::logLoadedSettings() {
  // Only the constructor runs here; no other thread can see the map yet.
  if (acctSettings_.empty()) {
    logf("[设置] 尚无账号设置（全部用默认值: 无头=关 节能=关 定时=关 08:00~23:00）");
    return;
  }
  for (const auto& [id, s] : acctSettings_) {
    logf("[设置] {}: 无头={} 节能={} 定时={}", accountLabel(id), s.Headless, s.PowerSaving, scheduleSummary(s.Periods));
  }
}

void Service::normalizeOrder() {
  // A false result means there is nothing to write. A failed save is only logged, so construction
  // goes on.
  if (!store_->NormalizeOrder()) return;
  if (auto r = store_->Save(); !r) logf("[账号] 保存序号失败: {}", r.error());
}

// ---- Views ----

AccountView Service::viewLocked(const account::Account& account) const {
  // The caller must hold mu_, which guards both maps. An account without a record is shown as
  // stopped, and one without saved settings gets the defaults.
  auto rt = runtimes_.find(account.ID);
  auto st = acctSettings_.find(account.ID);
  return makeAccountView(account, rt == runtimes_.end() ? nullptr : rt->second.get(),
                         st == acctSettings_.end() ? Settings::defaults() : st->second);
}

std::vector<AccountView> Service::ListAccounts() {
  // Must run before mu_ is taken below: it locks mu_ itself, and the mutex is not recursive.
  reconcileRuntimes();
  auto accounts = store_->List();
  std::vector<AccountView> views;
  views.reserve(accounts.size());
  std::shared_lock lk(mu_);
  for (const auto& a : accounts) views.push_back(viewLocked(a));
  return views;
}

Result<AccountView> Service::GetAccount(const std::string& id) {
  reconcileRuntimes();
  auto account = store_->Get(id);
  if (!account) return failf("账号不存在: {}", id);
  std::shared_lock lk(mu_);
  return viewLocked(*account);
}

// ---- Account changes ----

Result<void> Service::UpdateAccount(const std::string& id, const std::string& name) {
  account::Account patch;
  patch.Name = name;
  if (auto r = store_->Update(id, patch); !r) return r;
  if (auto r = store_->Save(); !r) return r;
  scheduleSync();
  return {};
}

Result<void> Service::ReorderAccounts(const std::vector<std::string>& ids) {
  if (auto r = store_->Reorder(ids); !r) return r;
  if (auto r = store_->Save(); !r) return failWrap("保存账号顺序失败", r.error());
  scheduleSync();
  return {};
}

// The account is looked up before it is removed, because its profile directory and UID are still
// needed afterwards. The profile is deleted last, so a failure there returns an error although the
// account is already gone and saved.
Result<void> Service::RemoveAccount(const std::string& id, bool deleteProfile) {
  auto account = store_->Get(id);
  if (!account) return failf("账号不存在: {}", id);
  stopBeforeRemoval(id);
  if (auto r = store_->Remove(id); !r) return r;
  if (auto r = store_->Save(); !r) return r;
  // An account without a profile directory uses its ID as the directory name.
  const std::string profileDir = account->ProfileDir.empty() ? id : account->ProfileDir;
  dropAccountSettings(id, profileDir);
  recordDeletedUID(account->UID);
  if (deleteProfile) {
    if (auto r = chrome_->RemoveProfileEverywhere(profileDir); !r) return failWrap("账号已删除，但清理 profile 失败", r.error());
  }
  return {};
}

Result<void> Service::OpenProfileDir(const std::string& id) {
  auto account = store_->Get(id);
  if (!account) return failf("账号不存在: {}", id);
  std::string path = chrome_->ExistingProfilePath(account->ProfileDir.empty() ? id : account->ProfileDir);
  // With an error code, exists reports a filesystem error through it instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("profile 目录不存在");
  return platform::openFolder(path);
}

// ---- Settings ----

Settings Service::settingsOf(const std::string& id) const {
  // The settings are returned by value, so the caller can use them without holding the lock.
  std::shared_lock lk(mu_);
  auto it = acctSettings_.find(id);
  return it == acctSettings_.end() ? Settings::defaults() : it->second;
}

Result<void> Service::SaveAccountSettings(const std::string& id, Settings settings) {
  if (!store_->Get(id)) return failf("账号不存在: {}", id);
  // Conversion comes before validation so that converted periods are checked too. Both come before
  // the map is changed, so rejected settings leave the old ones in force.
  migrateLegacySchedule(settings);
  if (auto r = validateSchedulePeriods(settings.Periods); !r) return r;
  settings.ReloginMin = repairReloginMin(settings.ReloginMin);
  {
    // This scope must end before saveSettingsFile, which locks mu_ again. If that write fails, the
    // error is returned but the new settings stay in force in memory.
    std::unique_lock lk(mu_);
    acctSettings_[id] = settings;
  }
  if (!settings.AutoRelogin) cancelRelogin(id);
  rearmSchedule(id);
  if (auto r = saveSettingsFile(); !r) return r;
  logf("[设置] {} 已保存: 无头={} 节能={} 定时={} 搜索节点={} 自动重登录={}({}分)", accountLabel(id), settings.Headless,
       settings.PowerSaving, scheduleSummary(settings.Periods), settings.SearchEngine, settings.AutoRelogin,
       settings.ReloginMin);
  return {};
}

void Service::dropAccountSettings(const std::string& id, const std::string& label) {
  {
    std::unique_lock lk(mu_);
    // With no entry erased the file would not change, so the write is skipped.
    if (acctSettings_.erase(id) == 0) return;
  }
  if (auto r = saveSettingsFile(); !r) logf("[设置] {} 条目已清，但写盘失败: {}", label, r.error());
}

Result<void> Service::saveSettingsFile() {
  // This mutex exists only to order the file writes: without it, two saves could rename
  // their snapshots in the opposite order of taking them and leave the older map on disk.
  std::lock_guard writer(settingsWriteMu_);
  std::string text;
  {
    // Only the encoding runs under mu_; the disk write happens after its release and does not hold
    // up other users of the maps. Since settingsWriteMu_ is taken first, this method must not be
    // called with mu_ held.
    std::shared_lock lk(mu_);
    text = encodeSettingsFile(acctSettings_);
  }
  return writeSettingsFile(dataDir_, text);
}

// ---- Lookups ----

bool Service::accountRunning(const std::string& id) const {
  std::shared_lock lk(mu_);
  auto it = runtimes_.find(id);
  // An instance that is still starting counts as running.
  return it != runtimes_.end() &&
         (it->second->state == InstanceState::Starting || it->second->state == InstanceState::Online);
}

int Service::accountOrder(const std::string& id) const {
  auto account = store_->Get(id);
  // A missing account and an order of 0 or less both give kUnplacedOrder; an order of 3 gives 3.
  return account && account->Order > 0 ? account->Order : kUnplacedOrder;
}

std::string Service::accountLabel(const std::string& id) const {
  auto account = store_->Get(id);
  return account && !account->ProfileDir.empty() ? account->ProfileDir : id;
}

void Service::logAccLine(const std::string& id, std::string_view tag, const std::string& message) {
  std::string line = fmt::format("[{}] {} {}", tag, accountLabel(id), message);
  // Must come before the line is moved into the page log's queue.
  log::line(line);
  // A full queue drops the line there; the process log above still has it.
  (void)pageLog(id)->Enqueue(std::move(line));
}

std::shared_ptr<pagelog::Log> Service::pageLog(const std::string& id) {
  std::string label = accountLabel(id);  // the store is asked before pageLogsMu_ is taken
  std::lock_guard lk(pageLogsMu_);
  // Logs are keyed by label, not by ID. The lookup creates an empty slot on first use, which is
  // then filled, so later calls for that label share one log.
  auto& log = pageLogs_[label];
  if (!log) log = pagelog::Log::Open(dataDir_, label);
  return log;
}

// ---- Run-time records ----

void Service::reconcileRuntimes() {
  // An online record as the first pass saw it. Keeping the pointer lets the last pass tell whether
  // the map still holds the same record.
  struct Judged {
    std::string id;
    std::shared_ptr<Runtime> record;
    std::shared_ptr<cdp::Client> client;
    std::string reason;
  };
  // The work is split into passes: collect under a shared lock, judge without a lock, change state
  // under an exclusive lock, then close connections and log with the lock released.
  std::vector<Judged> online;
  {
    std::shared_lock lk(mu_);
    for (const auto& [id, rt] : runtimes_) {
      if (rt->state == InstanceState::Online) online.push_back({id, rt, rt->client, {}});
    }
  }
  if (online.empty()) return;

  // Judged without the lock: asking the manager must not wait for mu_.
  std::vector<Judged> gone;
  for (auto& j : online) {
    // An online record without a client is treated as disconnected.
    if (!j.client || !j.client->Connected()) {
      j.reason = "CDP 连接已断开（浏览器窗口被关闭？）";
    } else if (!chrome_->Get(j.id)) {
      j.reason = "浏览器窗口已关闭";
    } else {
      continue;
    }
    gone.push_back(std::move(j));
  }
  if (gone.empty()) return;

  std::vector<Judged> changed;
  {
    std::unique_lock lk(mu_);
    for (auto& j : gone) {
      auto it = runtimes_.find(j.id);
      // The account may have been stopped or started again since the first pass. If record A was
      // judged gone but the map now holds record B, the pointers differ and B is left alone. The
      // state check also lets only one of two concurrent calls handle a record.
      if (it == runtimes_.end() || it->second != j.record || j.record->state != InstanceState::Online) continue;
      j.record->state = InstanceState::Stopped;
      j.record->scene.clear();
      j.record->err = j.reason;
      // Read again under the lock, so the client closed below is the one the record holds now.
      j.client = j.record->client;
      changed.push_back(std::move(j));
    }
  }
  for (auto& j : changed) {
    if (j.client) (void)j.client->Close();
    logAcc(j.id, "状态", "⚠️ {}，状态回落为未运行", j.reason);
    // Reached only for records this call changed from online to stopped.
    startPendingProfileInstall(j.id);
  }
}

// ---- Callbacks ----

void Service::SetOnAccountsChanged(AccountsChanged cb) {
  std::lock_guard lk(callbacksMu_);
  onAccountsChanged_ = std::move(cb);
}

void Service::SetOnSessionClosed(SessionClosed cb) {
  std::lock_guard lk(callbacksMu_);
  onSessionClosed_ = std::move(cb);
}

void Service::notifySessionClosed(const std::string& id, const std::string& reason) {
  SessionClosed cb;
  {
    std::lock_guard lk(callbacksMu_);
    // Copied out so the callback runs without callbacksMu_ and may itself set a new callback
    // without deadlocking.
    cb = onSessionClosed_;
  }
  if (!cb) return;
  auto account = store_->Get(id);
  // The first non-empty of name and UID is used, then the ID; an account that is no longer stored
  // is also reported by its ID.
  std::string name = !account ? id : !account->Name.empty() ? account->Name : !account->UID.empty() ? account->UID : id;
  callSafely("会话关闭", cb, id, name, reason);
}

std::string Service::BrowserPath() const { return chrome_->BrowserPath(); }
std::string Service::BrowserKind() const { return chrome_->BrowserKind(); }

// ---- Seams ----

void Service::startCloudServices() {}
void Service::applyClientSettings() {}
void Service::runDataMigrations() {}
void Service::startBackgroundLoops() { startLinkWatch(); }

// The stop's result is dropped, so a failed stop does not keep the account from being removed.
void Service::stopBeforeRemoval(const std::string& id) { (void)StopAccount(id); }
void Service::recordDeletedUID(const std::string&) {}
void Service::scheduleSync() {}
void Service::rearmSchedule(const std::string&) {}

}  // namespace vn::service
