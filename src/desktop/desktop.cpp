#include "desktop/desktop.h"

#include <filesystem>

#include "chrome/instance.h"
#include "chrome/manager.h"
#include "desktop/warzone_pages.h"
#include "packages/cloud_session_source.h"
#include "packages/install_dir.h"
#include "platform/open_folder.h"
#include "platform/start_installer.h"
#include "selfupdate/recorded_start.h"
#include "tiling/native_window_placer.h"

namespace vn::desktop {

namespace {

// What tiling needs of each running page: the account's place and label come from the
// accounts, read after the sessions' lock is let go.
std::vector<tiling::RunningAccount> runningAccounts(const std::weak_ptr<sessions::Sessions>& weak,
                                                    const accounts::AccountLookup& accounts) {
  std::vector<tiling::RunningAccount> out;
  auto sessions = weak.lock();
  if (!sessions) return out;
  for (auto& page : sessions->runningPages()) {
    out.push_back({page.id, accounts.labelOf(page.id), accounts.orderOf(page.id), page.headless,
                   std::move(page.client)});
  }
  return out;
}

// A changed avatar reaches the account's running window.
class IconsOf final : public refresh::IconRefresher {
 public:
  // Shares ownership of the identity, because members are destroyed in reverse order: Desktop lets
  // go of identity_ before refresh_, and a refresh holding this adapter can still call it in
  // between.
  explicit IconsOf(std::shared_ptr<identity::WindowIdentity> identity) : identity_(std::move(identity)) {}
  void reapply(const std::string& accountId) override { identity_->reapply(accountId); }

 private:
  std::shared_ptr<identity::WindowIdentity> identity_;
};

cloud::CloudSession::Options cloudOptions(std::shared_ptr<TimeSource> clock) {
  // Only the clock is replaced; the other options keep their defaults.
  cloud::CloudSession::Options o;
  o.clock = std::move(clock);
  return o;
}

intel::IntelGateway::Options gatewayOptions(std::shared_ptr<TimeSource> clock) {
  intel::IntelGateway::Options o;
  o.clock = std::move(clock);
  return o;
}

}  // namespace

selfupdate::InstallerPlatform installerPlatform() {
#ifdef _WIN32
  constexpr bool kCaseSensitivePaths = false;
#else
  constexpr bool kCaseSensitivePaths = true;
#endif
  selfupdate::InstallerPlatform form{std::string(platform::installerExtension()), kCaseSensitivePaths,
                                     [](const platform::VerifiedInstaller& installer) {
                                       return platform::startInstaller(installer);
                                     },
                                     [] { return platform::installerStartable(); }};
  return selfupdate::withRecordedStartFromEnvironment(std::move(form));
}

Result<std::shared_ptr<Desktop>> Desktop::Open(const std::string& dataDir, Options options) {
  // Made before the accounts, since the folder callbacks below ask it about profiles. They capture
  // the shared pointer by value and so keep the manager alive as long as they exist.
  auto browsers = chrome::NewManager(dataDir);
  accounts::ProfileFolders folders{
      .exists = [browsers](const std::string& name) { return browsers->ProfileExists(name); },
      .removeEverywhere = [browsers](const std::string& name) { return browsers->RemoveProfileEverywhere(name); },
      .roots = {browsers->ProfileRootFor("chrome"), browsers->ProfileRootFor("edge")},
  };
  auto accounts = accounts::Accounts::Open(dataDir, std::move(folders), options.clock);
  if (!accounts) return fail(accounts.error());
  // Token is private, so only the class itself can name it, yet the constructor stays public as
  // make_shared requires.
  return std::make_shared<Desktop>(Token{}, dataDir, std::move(*accounts), std::move(browsers), std::move(options));
}

Desktop::Desktop(Token, std::string dataDir, std::shared_ptr<accounts::Accounts> accounts,
                 std::shared_ptr<chrome::Manager> browsers, Options options)
    : dataDir_(std::move(dataDir)),
      accounts_(std::move(accounts)),
      browsers_(std::move(browsers)),
      logs_(std::make_shared<accounts::TaskLogs>(dataDir_, *accounts_)),
      cloud_(std::make_shared<cloud::CloudSession>(dataDir_, cloudOptions(options.clock))),
      gateway_(std::make_unique<intel::IntelGateway>(cloud_, gatewayOptions(options.clock))),
      clientSettings_(dataDir_ + "/desktop", *browsers_),
      clock_(options.clock),
      packageInstalled_(std::move(options.packageInstalled)) {
  // A swap of the installed package cut short by a kill is undone before anything reads the
  // assets, so the asset search finds the package again.
  packages::restoreInterruptedSwap(packages::PackageDirs::of(dataDir_));
  // The browser manager may outlive this object; the task logs read the accounts, so both are
  // held for the write.
  browsers_->SetExitOutputSink([logs = std::weak_ptr(logs_), accounts = std::weak_ptr(accounts_)](
                                   const std::string& id, int pid, const std::string& outcome, const std::string& output) {
    auto a = accounts.lock();
    auto l = logs.lock();
    if (a && l) l->saveBrowserOutput(id, pid, outcome, output);
  });
  (void)gateway_->Start();  // a failure is logged; the pages then get no gateway address
  clientSettings_.applyAtStart();
  const sessions::AccountServices services{.accounts = accounts_,
                                           .records = accounts_,
                                           .logs = logs_,
                                           .browsers = browsers_,
                                           .dataDir = dataDir_,
                                           .clock = options.clock};
  sessions_ = sessions::Sessions::Open(services);
  // The browser manager outlives the components that ask it (it is destroyed last).
  auto browserPid = [browsers = std::weak_ptr(browsers_)](const std::string& id) {
    auto manager = browsers.lock();
    auto instance = manager ? manager->Get(id) : nullptr;
    return instance ? instance->PID : 0;
  };
  identity_ = std::make_shared<identity::WindowIdentity>(identity::WindowIdentity::Needs{
      .accounts = accounts_, .logs = logs_, .browserPid = browserPid, .dataDir = dataDir_, .clock = options.clock});
  refresh_ = std::make_shared<refresh::Refresh>(refresh::Refresh::Needs{.accounts = accounts_,
                                                                        .records = accounts_,
                                                                        .logs = logs_,
                                                                        .clock = options.clock,
                                                                        .icons = std::make_shared<IconsOf>(identity_)});
  capture_ = std::make_shared<capture::Capture>(
      capture::Capture::Needs{.services = services, .runner = sessions_, .adopter = sessions_});
  placer_ = options.windowPlacer ? options.windowPlacer : std::make_shared<tiling::NativeWindowPlacer>(options.screens);
  tiler_ = std::make_unique<tiling::Tiler>(tiling::Tiler::Needs{
      .running = [sessions = std::weak_ptr(sessions_), accounts = accounts_] { return runningAccounts(sessions, *accounts); },
      .browserPid = browserPid,
      .screens = options.screens,
      .clock = options.clock});
  batch_ = std::make_shared<batch::Batch>(batch::BatchServices{
      .runner = sessions_, .accounts = accounts_, .logs = logs_, .browserPid = browserPid, .clock = options.clock});
  batch_->setWindowPlacer(placer_);
  scheduler_ = std::make_shared<scheduler::Scheduler>(scheduler::Scheduler::Needs{
      .accounts = accounts_, .runner = sessions_, .starter = batch_, .logs = logs_, .clock = options.clock});
  health_ = health::Journal::Open({.dataDir = dataDir_, .accounts = accounts_, .clock = options.clock});
  accounts_->addListener(sessions_);
  accounts_->addListener(capture_);
  accounts_->addListener(scheduler_);
  accounts_->addListener(health_);
  sessions_->addListener(capture_);
  sessions_->addListener(identity_);
  sessions_->addListener(health_);
  sessions_->addListener(refresh_);
  runKeeper_ = resume::RunKeeper::Open(dataDir_, options.clock);
  restorer_ = std::make_shared<resume::Restorer>(
      batch::BatchServices{
          .runner = sessions_, .accounts = accounts_, .logs = logs_, .browserPid = browserPid, .clock = options.clock},
      runKeeper_, sessions_);
  sessions_->addListener(runKeeper_);
  sessions_->addListener(restorer_);
  pageBridge_ = std::make_unique<pagebridge::PageBridge>(sessions_);
  thumbnails_ = std::make_shared<pageview::Thumbnails>(sessions_, options.clock);
  liveViews_ = pageview::LiveViews::Make(sessions_);
  sessions_->addListener(thumbnails_);
  sessions_->addListener(liveViews_);
  desktopEnv_ = std::make_shared<pagebridge::DesktopEnvironment>(pagebridge::DesktopEnvironment::Needs{
      .pages = sessions_,
      .logs = logs_,
      .signIn = [cloud = cloud_]() -> pagebridge::DesktopEnvironment::SignIn {
        auto status = cloud->Status();
        return {status.username, status.serverUrl};
      },
      // Started above and never started again: its address and key hold for the run.
      .gateway = [gateway = pagebridge::DesktopEnvironment::Gateway{gateway_->BaseURL(), gateway_->Key()}] {
        return gateway;
      },
      .clock = options.clock});
  sessions_->addListener(desktopEnv_);
  sync_ = std::make_shared<cloudsync::AccountSync>(cloudsync::AccountSync::Needs{
      .cloud = cloud_,
      .accounts = accounts_,
      .records = accounts_,
      // The user's deletion of an account deleted on another machine.
      .removeLocal = [accounts = std::weak_ptr(accounts_)](const std::string& id, bool deleteProfile) -> Result<void> {
        auto a = accounts.lock();
        if (!a) return fail("账号库已关闭");
        return a->Remove(id, deleteProfile);
      },
      .desktopDir = dataDir_ + "/desktop",
      .clock = options.clock});
  accounts_->addListener(sync_);
  scheduler_->start();
  warzone_ = std::make_unique<warzone::Coordinator>(warzone::Coordinator::Needs{
      .pages = std::make_shared<WarzonePages>(sessions_, accounts_), .clock = options.clock});
  warzone_->start();
}

Desktop::~Desktop() {
  // The coordinator evaluates in the accounts' pages: it ends before anything else does.
  warzone_->stop();
  StopPackageUpdate();
  sync_->Stop();
  gateway_->Stop();
  cloud_->Stop();
}

// ---- Stopping every account ----

void Desktop::StopAll() {
  batch_->cancelRunning();
  sessions_->StopAll();
}

void Desktop::StopForExit() {
  scheduler_->stop();
  batch_->close();
  sessions_->StopAll(sessions::CloseKind::ProgramExit);
}

// ---- Injection package updater ----

void Desktop::StartPackageUpdate() {
  std::shared_ptr<packages::Runner> runner;
  {
    std::lock_guard lk(pkgMu_);
    if (packages_ || packagesStopped_) return;
    packages_ = std::make_shared<packages::Runner>(
        packages::Runner::Needs{.dataDir = dataDir_,
                                .source = std::make_shared<packages::CloudSessionSource>(cloud_),
                                .clock = clock_,
                                .installed = packageInstalled_});
    runner = packages_;
  }
  runner->Start(packages::kCheckInterval);
}

void Desktop::StopPackageUpdate() {
  std::shared_ptr<packages::Runner> runner;
  {
    std::lock_guard lk(pkgMu_);
    packagesStopped_ = true;
    runner = std::move(packages_);
  }
  if (runner) runner->Stop();
}

void Desktop::TriggerPackageUpdate() {
  std::shared_ptr<packages::Runner> runner;
  {
    std::lock_guard lk(pkgMu_);
    runner = packages_;
  }
  if (runner) runner->Kick();
}

// ---- Views ----

AccountView Desktop::viewOf(const account::Account& account,
                            const std::unordered_map<std::string, sessions::InstanceStatus>& running) const {
  // An account without an entry gets a null status, meaning not running. The pointer refers into
  // the caller's map and is good only for this call.
  auto it = running.find(account.ID);
  return makeAccountView(account, it == running.end() ? nullptr : &it->second, accounts_->settingsOf(account.ID));
}

std::vector<AccountView> Desktop::ListAccounts() {
  sessions_->reconcile();
  auto accounts = accounts_->list();
  auto running = sessions_->statuses();
  const auto deletedElsewhere = sync_->deletedElsewhereUIDs();
  std::vector<AccountView> views;
  views.reserve(accounts.size());
  for (const auto& a : accounts) {
    views.push_back(viewOf(a, running));
    views.back().DeletedElsewhere = !a.UID.empty() && deletedElsewhere.contains(a.UID);
  }
  return views;
}

Result<AccountView> Desktop::GetAccount(const std::string& id) {
  sessions_->reconcile();
  auto account = accounts_->find(id);
  if (!account) return failf("账号不存在: {}", id);
  AccountView view = viewOf(*account, sessions_->statuses());
  view.DeletedElsewhere = !account->UID.empty() && sync_->deletedElsewhereUIDs().contains(account->UID);
  return view;
}

Result<AccountView> Desktop::ImportAccount(std::string token, std::string method, std::string qqAccess,
                                           std::string qqOpenid) {
  auto id = accounts_->Import(std::move(token), std::move(method), std::move(qqAccess), std::move(qqOpenid));
  if (!id) return fail(id.error());
  // Builds the view by looking the new id up again, so an account removed in the meantime gives
  // the "not found" error although the import succeeded.
  return GetAccount(*id);
}

Result<void> Desktop::OpenProfileDir(const std::string& id) {
  auto account = accounts_->find(id);
  if (!account) return failf("账号不存在: {}", id);
  // An account with no ProfileDir of its own uses its id as the folder name: id "a1" with an empty
  // ProfileDir looks for "a1".
  std::string path = browsers_->ExistingProfilePath(account->ProfileDir.empty() ? id : account->ProfileDir);
  std::error_code ec;
  // With the error code the check does not throw; a path that cannot be examined counts as
  // missing.
  if (!std::filesystem::exists(path, ec)) return fail("profile 目录不存在");
  return platform::openFolder(path);
}

std::string Desktop::BrowserPath() const { return browsers_->BrowserPath(); }

std::vector<Notice> Desktop::notices() const {
  std::vector<Notice> out = accounts_->notices();
  const auto& signIn = cloud_->notices();
  out.insert(out.end(), signIn.begin(), signIn.end());
  for (auto& n : sync_->notices()) out.push_back(std::move(n));
  if (auto damaged = runKeeper_->damagedNotice()) out.push_back(std::move(*damaged));
  for (auto& n : restorer_->notices()) out.push_back(std::move(n));
  return out;
}
std::string Desktop::BrowserKind() const { return browsers_->BrowserKind(); }

}  // namespace vn::desktop
