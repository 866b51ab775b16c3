#include "app/app.h"

#include <algorithm>

#include "app/alert_events.h"
#include "app/batch_operations.h"
#include "app/cloud_events.h"
#include "app/cloud_operations.h"
#include "app/health_operations.h"
#include "app/interrupted_writes.h"
#include "app/known_account.h"
#include "app/page_bridge_operations.h"
#include "app/page_view_operations.h"
#include "app/resume_operations.h"
#include "app/startup_notices.h"
#include "app/tiling_operations.h"
#include "app/update_operations.h"
#include "base/json_read.h"
#include "base/last_catch.h"
#include "base/log.h"
#include "base/task.h"
#include "cloud/version_info.h"
#include "inject/assets.h"
#include "desktop/orphan_cleanup.h"
#include "selfupdate/install_failure.h"
#include "selfupdate/update_cache.h"
#include "sessions/listener.h"

namespace vn::app {

namespace {

// Every cloud call names the program and the injection package in use; the package changes
// when the updater installs a newer one.
void reportVersions(const std::string& dataDir) {
  cloud::SetVersionInfo(kAppVersion, inject::currentInjectVersion(dataDir));
}

}  // namespace

// Tells the page, and the process log, that the system closed an account's instance.
class App::SessionClosedToPage final : public sessions::SessionListener {
 public:
  explicit SessionClosedToPage(App& app) : app_(app) {}
  void closedBySystem(const std::string& id, const std::string& name, const std::string& reason) override {
    logf("[状态] {}（{}）{}，已自动关闭游戏实例", name, id, reason);
    if (auto s = app_.shell()) s->emitEvent("vn:session-closed", Json{{"id", id}, {"name", name}, {"reason", reason}});
  }

 private:
  App& app_;
};

App::App(std::string dataDir)
    : dataDir_(std::move(dataDir)),
      update_(makeSelfUpdater({.dataDir = dataDir_, .programVersion = kAppVersion, .desktop = [this] { return desktop(); }})),
      startNotices_(startNotices()) {
  registerOperations();
}

App::~App() {
  // However the program ends (the icon's quit, a signal, an embedding that never ran the
  // window), nothing started here may run on into the process's exit: the accounts are
  // stopped and the background tasks (start-up sign-in, stops, syncs) are waited for.
  shutdown();
  if (!waitForTasks(kTasksAtExitLimit)) logf("[app] 退出时仍有 {} 个后台任务未结束，不再等待", runningTasks());
}

std::vector<Notice> App::startNotices() {
  std::vector<Notice> notices;
  if (auto failed = selfupdate::takeInstallFailure(kAppVersion)) notices.push_back(std::move(*failed));
  return notices;
}

// One line per operation the page may call; the name is what the page writes after vnApp.
void App::registerOperations() {
  auto& ops = operations_;
  ops.bind("GetEnv", this, &App::GetEnv);
  ops.bind("ListAccounts", this, &App::ListAccounts);
  ops.bind("GetAccount", this, &App::GetAccount);
  ops.bind("UpdateAccount", this, &App::UpdateAccount);
  ops.bind("RemoveAccount", this, &App::RemoveAccount);
  ops.bind("ReorderAccounts", this, &App::ReorderAccounts);
  ops.bind("SaveAccountSettings", this, &App::SaveAccountSettings);
  ops.bind("OpenProfileDir", this, &App::OpenProfileDir);
  ops.bind("StartAccount", this, &App::StartAccount);
  ops.bind("StartAccountMode", this, &App::StartAccountMode);
  ops.bind("StopAccount", this, &App::StopAccount);
  ops.bind("StopAll", this, &App::StopAll);
  ops.bind("ImportAccount", this, &App::ImportAccount);
  ops.bind("StartCapture", this, &App::StartCapture);
  ops.bind("CaptureStatus", this, &App::CaptureStatus);
  ops.bind("FinishCapture", this, &App::FinishCapture);
  ops.bind("RecaptureCapture", this, &App::RecaptureCapture);
  ops.bind("CancelCapture", this, &App::CancelCapture);
  ops.bind("ListOperations", this, &App::ListOperations);
  ops.bind("CleanOrphans", this, &App::CleanOrphans);
  ops.bind("GetTasks", this, &App::GetTasks);
  ops.bind("MinimizeToTray", &lifecycle_, &WindowLifecycle::MinimizeToTray);
  ops.bind("QuitApp", &lifecycle_, &WindowLifecycle::QuitApp);
  ops.bind("SetWindowTheme", &lifecycle_, &WindowLifecycle::SetWindowTheme);
  bindBatchOperations(ops, [this] { return ready(); });
  bindTilingOperations(ops, [this] { return ready(); });
  bindCloudOperations(ops, [this] { return ready(); });
  bindHealthOperations(ops, [this] { return ready(); });
  bindUpdateOperations(
      ops, update_,
      [this](const std::string& name, const Json& payload) {
        if (auto s = shell()) s->emitEvent(name, payload);
      },
      [this] { lifecycle_.QuitApp(); });
  bindPageBridgeOperations(ops, [this] { return ready(); });
  bindPageViewOperations(ops, [this] { return ready(); }, lifecycle_);
  lifecycle_.onVisibilityChanged([this](bool shown) {
    if (auto svc = desktop()) tellPageViewsWindowShown(*svc, shown);
  });
  bindResumeOperations(ops, [this] { return ready(); });
}

// ---- Hooks ----

void App::startup(std::shared_ptr<Shell> shell) {
  lifecycle_.attach(shell);
  // Only the user's own quit means the running accounts were stopped on purpose.
  lifecycle_.onUserQuit([this] {
    if (auto svc = desktop()) svc->QuitByUser();
  });
  {
    std::lock_guard lk(svcMu_);
    shell_ = std::move(shell);
  }
  // The shell starts the program only once it holds the data directory's lock.
  removeInterruptedWrites(dataDir_);
  selfupdate::cleanupUpdateCache(dataDir_, kAppVersion, desktop::installerPlatform());
  reportVersions(dataDir_);
  desktop::Desktop::Options options;
  options.packageInstalled = [dataDir = dataDir_] { reportVersions(dataDir); };
  auto created = desktop::Desktop::Open(dataDir_, std::move(options));
  if (!created) {
    logf("[app] 初始化失败: {}", created.error());
    std::lock_guard lk(svcMu_);
    err_ = created.error();
    return;
  }
  std::shared_ptr<desktop::Desktop> svc = *created;
  auto pageEvents = std::make_shared<SessionClosedToPage>(*this);
  svc->sessions().addListener(pageEvents);
  auto alertEvents =
      startAlerts(svc, {.shell = [this] { return this->shell(); }, .windowHidden = [this] { return !lifecycle_.shown(); }});
  auto pageViewEvents = attachPageViewEvents(*svc, lifecycle_.shown(), [this](const std::string& name, const Json& payload) {
    if (auto s = this->shell()) s->emitEvent(name, payload);
  });
  {
    std::lock_guard lk(svcMu_);
    svc_ = svc;
    pageEvents_ = pageEvents;
    alertEvents_ = alertEvents;
    pageViewEvents_ = pageViewEvents;
  }
  svc->ResumeLastRun();
  inject::logAssetSources(dataDir_);
  startCloud(svc, [this](const std::string& name, const Json& payload) {
    if (auto s = this->shell()) s->emitEvent(name, payload);
  });
  // Leftovers of an earlier run are closed in the background; a launch meanwhile kills the
  // leftovers of its own profile first.
  orphanCleanup_ = std::jthread(
      [svc] { guarded("清理遗留浏览器", [&] { (void)desktop::CleanOrphanChromes(svc->browsers()); }); });
}

void App::domReady() { lifecycle_.pageReady(); }

void App::shutdown() {
  if (shutDown_.exchange(true)) return;
  lifecycle_.stopTray();
  // A download of the program's own update would otherwise hold the exit for minutes.
  update_->Stop();
  std::shared_ptr<desktop::Desktop> svc;
  {
    std::lock_guard lk(svcMu_);
    svc = svc_;
    pageEvents_.reset();
    alertEvents_.reset();
    pageViewEvents_.reset();
  }
  if (!svc) return;
  svc->StopForExit();
  stopCloud(*svc);
}

void App::secondLaunch(const std::string& workingDir) {
  logf("[vn-desktop] 检测到重复启动（工作目录 {}），已把主窗口叫到前台", workingDir);
  showMainWindow();
}

void App::showMainWindow() { lifecycle_.showMainWindow(); }

std::shared_ptr<Shell> App::shell() const {
  std::lock_guard lk(svcMu_);
  return shell_;
}

std::shared_ptr<desktop::Desktop> App::desktop() const {
  std::lock_guard lk(svcMu_);
  return svc_;
}

// ---- Readiness ----

Result<std::shared_ptr<desktop::Desktop>> App::ready() const {
  std::lock_guard lk(svcMu_);
  if (!err_.empty()) return failWrap("初始化失败", err_);
  if (!svc_) return fail("服务未就绪");
  return svc_;
}

// ---- Operations ----

Json App::GetEnv() {
  std::shared_ptr<desktop::Desktop> svc;
  Error err;
  {
    std::lock_guard lk(svcMu_);
    svc = svc_;
    err = err_;
  }
  Json env;
  env["dataDir"] = dataDir_;
  env["version"] = kAppVersion;
  env["browserPath"] = svc ? svc->BrowserPath() : "";
  env["browserKind"] = svc ? svc->BrowserKind() : "";
  const std::string inject = injectVersion();
  if (!inject.empty()) env["injectVersion"] = inject;
  // A package installed meanwhile is reported from now on.
  cloud::SetVersionInfo(kAppVersion, inject);
  if (!err.empty()) env["error"] = err.message();
  std::vector<Notice> notices = startNotices_;
  if (svc) {
    for (auto& n : svc->notices()) notices.push_back(std::move(n));
  }
  if (!notices.empty()) env["notices"] = noticesJson(notices);
  return env;
}

std::string App::accountSig(const std::vector<desktop::AccountView>& views) {
  std::vector<std::string> ids;
  ids.reserve(views.size());
  for (const auto& v : views) ids.push_back(v.ID);
  std::sort(ids.begin(), ids.end());
  std::string sig = "ids:";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) sig += ",";
    sig += ids[i];
  }
  return sig;
}

Result<std::vector<desktop::AccountView>> App::ListAccounts() {
  auto svc = ready();
  if (!svc) {
    logf("[ListAccounts] 未就绪: {}", svc.error());
    return fail(svc.error());
  }
  auto views = (*svc)->ListAccounts();
  std::string sig = accountSig(views);
  bool changed = false;
  {
    std::lock_guard lk(acctSigMu_);
    if (sig != acctSig_) {
      acctSig_ = sig;
      changed = true;
    }
  }
  if (changed) logf("[ListAccounts] 账号列表变动：{} 个账号", views.size());
  return views;
}

Result<desktop::AccountView> App::GetAccount(std::string id) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->GetAccount(id);
}

Result<void> App::UpdateAccount(std::string id, std::string name) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->accounts().Rename(id, name);
}

Result<void> App::RemoveAccount(std::string id, bool deleteProfile) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->accounts().Remove(id, deleteProfile);
}

Result<void> App::ReorderAccounts(std::vector<std::string> ids) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  logf("[ReorderAccounts] 收到请求: {} 个", ids.size());
  auto r = (*svc)->accounts().Reorder(ids);
  if (!r) logf("[ReorderAccounts] 失败: {}", r.error());
  return r;
}

Result<void> App::SaveAccountSettings(std::string id, std::string settingsJson) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  if (auto known = knownAccount(**svc, id); !known) return known;
  auto parsed = jsonread::parse(settingsJson);
  if (!parsed) return failWrap("设置格式错误", Error("不是有效的 JSON"));
  auto settings = accounts::settingsFromJson(*parsed);
  if (!settings) return failWrap("设置格式错误", settings.error());
  return (*svc)->accounts().SaveSettings(id, std::move(*settings));
}

Result<void> App::OpenProfileDir(std::string id) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->OpenProfileDir(id);
}

// ---- Running accounts ----

Result<void> App::StartAccount(std::string id) {
  auto svc = ready();
  if (!svc) {
    logf("[StartAccount] 未就绪: {}", svc.error());
    return fail(svc.error());
  }
  logf("[StartAccount] 收到请求: {}", id);
  auto r = (*svc)->sessions().StartAccount(id);
  if (!r) logf("[StartAccount] 失败: {}", r.error());
  return r;
}

Result<void> App::StartAccountMode(std::string id, std::string mode) {
  auto svc = ready();
  if (!svc) {
    logf("[StartAccountMode] 未就绪: {}", svc.error());
    return fail(svc.error());
  }
  logf("[StartAccountMode] 收到请求: {} mode={}", id, mode);
  auto r = (*svc)->sessions().StartAccountMode(id, mode);
  if (!r) logf("[StartAccountMode] 失败: {}", r.error());
  return r;
}

Result<void> App::StopAccount(std::string id) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  if (auto known = knownAccount(**svc, id); !known) return known;
  return (*svc)->sessions().StopAccount(id);
}

Result<void> App::StopAll() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  (*svc)->StopAll();
  return {};
}

Result<desktop::AccountView> App::ImportAccount(std::string token, std::string method, std::string qqAccess,
                                                std::string qqOpenid) {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->ImportAccount(std::move(token), std::move(method), std::move(qqAccess), std::move(qqOpenid));
}

Result<std::string> App::StartCapture() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->capture().StartCapture();
}

Result<Json> App::CaptureStatus() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->capture().CaptureStatus();
}

Result<Json> App::FinishCapture() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  auto done = (*svc)->capture().FinishCapture();
  if (!done) return fail(done.error());
  const account::Account& a = done->Account;
  return Json{{"id", a.ID},
              {"uid", a.UID},
              {"name", a.Name},
              {"serverId", a.ServerID},
              {"profileDir", a.ProfileDir},
              {"updated", done->Updated},
              {"started", done->Started},
              {"restarted", done->Restarted},
              {"startError", done->StartErr}};
}

Result<Json> App::RecaptureCapture() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return (*svc)->capture().RecaptureCapture();
}

Result<void> App::CancelCapture() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  (*svc)->capture().CancelCapture();
  return {};
}

std::vector<std::string> App::ListOperations() { return operations_.names(); }

Result<int> App::CleanOrphans() {
  auto svc = ready();
  if (!svc) return fail(svc.error());
  return desktop::CleanOrphanChromes((*svc)->browsers());
}

Result<std::string> App::GetTasks() {
  auto tasks = inject::LoadTasksJSON(dataDir_);
  if (!tasks) return fail(tasks.error());
  return std::move(tasks->content);
}

std::string App::injectVersion() const { return inject::currentInjectVersion(dataDir_); }

}  // namespace vn::app
