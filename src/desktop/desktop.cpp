#include "desktop/desktop.h"

#include <filesystem>

#include "chrome/manager.h"
#include "platform/open_folder.h"

namespace vn::desktop {

Result<std::shared_ptr<Desktop>> Desktop::Open(const std::string& dataDir, Options options) {
  auto browsers = chrome::NewManager(dataDir);
  accounts::ProfileFolders folders{
      .exists = [browsers](const std::string& name) { return browsers->ProfileExists(name); },
      .removeEverywhere = [browsers](const std::string& name) { return browsers->RemoveProfileEverywhere(name); },
      .roots = {browsers->ProfileRootFor("chrome"), browsers->ProfileRootFor("edge")},
  };
  auto accounts = accounts::Accounts::Open(dataDir, std::move(folders), options.clock);
  if (!accounts) return fail(accounts.error());
  return std::make_shared<Desktop>(Token{}, dataDir, std::move(*accounts), std::move(browsers), std::move(options));
}

Desktop::Desktop(Token, std::string dataDir, std::shared_ptr<accounts::Accounts> accounts,
                 std::shared_ptr<chrome::Manager> browsers, Options options)
    : dataDir_(std::move(dataDir)),
      accounts_(std::move(accounts)),
      browsers_(std::move(browsers)),
      logs_(std::make_shared<accounts::TaskLogs>(dataDir_, *accounts_)) {
  const sessions::AccountServices services{.accounts = accounts_,
                                           .records = accounts_,
                                           .logs = logs_,
                                           .browsers = browsers_,
                                           .dataDir = dataDir_,
                                           .clock = options.clock};
  sessions_ = sessions::Sessions::Open(services);
  refresh_ = std::make_shared<refresh::Refresh>(
      refresh::Refresh::Needs{
          .accounts = accounts_, .records = accounts_, .logs = logs_, .clock = options.clock, .icons = nullptr});
  capture_ = std::make_shared<capture::Capture>(
      capture::Capture::Needs{.services = services, .runner = sessions_, .adopter = sessions_});
  batch_ = std::make_shared<batch::Batch>(batch::BatchServices{
      .runner = sessions_,
      .accounts = accounts_,
      .logs = logs_,
      .browserPid = [browsers = std::weak_ptr(browsers_)](const std::string& id) {
        auto manager = browsers.lock();
        auto instance = manager ? manager->Get(id) : nullptr;
        return instance ? instance->PID : 0;
      },
      .clock = options.clock});
  batch_->setWindowPlacer(std::move(options.windowPlacer));
  scheduler_ = std::make_shared<scheduler::Scheduler>(scheduler::Scheduler::Needs{
      .accounts = accounts_, .runner = sessions_, .starter = batch_, .logs = logs_, .clock = options.clock});
  health_ = health::Journal::Open({.dataDir = dataDir_, .accounts = accounts_, .clock = options.clock});
  accounts_->addListener(sessions_);
  accounts_->addListener(capture_);
  accounts_->addListener(scheduler_);
  accounts_->addListener(health_);
  sessions_->addListener(capture_);
  sessions_->addListener(health_);
  sessions_->addListener(refresh_);
  scheduler_->start();
}

Desktop::~Desktop() = default;

// ---- Views ----

AccountView Desktop::viewOf(const account::Account& account,
                            const std::unordered_map<std::string, sessions::InstanceStatus>& running) const {
  auto it = running.find(account.ID);
  return makeAccountView(account, it == running.end() ? nullptr : &it->second, accounts_->settingsOf(account.ID));
}

std::vector<AccountView> Desktop::ListAccounts() {
  sessions_->reconcile();
  auto accounts = accounts_->list();
  auto running = sessions_->statuses();
  std::vector<AccountView> views;
  views.reserve(accounts.size());
  for (const auto& a : accounts) views.push_back(viewOf(a, running));
  return views;
}

Result<AccountView> Desktop::GetAccount(const std::string& id) {
  sessions_->reconcile();
  auto account = accounts_->find(id);
  if (!account) return failf("账号不存在: {}", id);
  return viewOf(*account, sessions_->statuses());
}

Result<AccountView> Desktop::ImportAccount(std::string token, std::string method, std::string qqAccess,
                                           std::string qqOpenid) {
  auto id = accounts_->Import(std::move(token), std::move(method), std::move(qqAccess), std::move(qqOpenid));
  if (!id) return fail(id.error());
  return GetAccount(*id);
}

Result<void> Desktop::OpenProfileDir(const std::string& id) {
  auto account = accounts_->find(id);
  if (!account) return failf("账号不存在: {}", id);
  std::string path = browsers_->ExistingProfilePath(account->ProfileDir.empty() ? id : account->ProfileDir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("profile 目录不存在");
  return platform::openFolder(path);
}

std::string Desktop::BrowserPath() const { return browsers_->BrowserPath(); }
std::string Desktop::BrowserKind() const { return browsers_->BrowserKind(); }

}  // namespace vn::desktop
