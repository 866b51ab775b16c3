#include "chrome/manager.h"

#include <filesystem>
#include <thread>
#include <unordered_set>

#include "base/log.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "chrome/browser_paths.h"
#include "chrome/port_probe.h"
#include "chrome/profile_layout.h"
#include "chrome/utf8_path.h"
#include "platform/process_query.h"

namespace vn::chrome {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string>& defaultArgs() {
  static const std::vector<std::string> args = {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-web-security",
      "--test-type",
      "--no-sandbox",
      "--mute-audio",
      "--disable-sync",
      "--disable-notifications",
      "--disable-infobars",
      "--disable-session-crashed-bubble",
      "--hide-crash-restore-bubble",
      "--simulate-outdated-no-au=Thu, 31 Dec 2099 23:59:59 GMT",
      "--use-mock-keychain",
      "--password-store=basic",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,msSleepingTabs",
#ifndef _WIN32
      // Chromium builds on Linux reach out to update and field-trial services on their own;
      // on machines without internet that only produces stalls and error output.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-quic",
#endif
  };
  return args;
}

std::string fsErrorText(const std::error_code& ec) {
#ifdef _WIN32
  return ec.message();
#else
  return errnoText(ec.value());
#endif
}

// Profiles hold the account's cookies, encrypted with a fixed key under
// --password-store=basic: only the user may enter them.
Result<void> makePrivateDir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (!fs::create_directory(dir, ec) && ec) return failf("mkdir {}: {}", pathToUtf8(dir), fsErrorText(ec));
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return failf("chmod {}: {}", pathToUtf8(dir), fsErrorText(ec));
  return {};
}

Result<void> createProfileDir(const fs::path& dataDir, const fs::path& root, const fs::path& profile) {
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return failf("mkdir {}: {}", pathToUtf8(dataDir), fsErrorText(ec));
  if (auto r = makePrivateDir(root); !r) return r;
  // A profile name is one element; should it hold more, its intermediate folders are as
  // private as the rest.
  fs::path partial = root;
  for (const auto& el : profile.lexically_relative(root)) {
    partial /= el;
    if (auto r = makePrivateDir(partial); !r) return r;
  }
  return {};
}

}  // namespace

// Releases a port reservation unless the launch stored its instance (which releases it in
// the same critical section).
class Manager::ReservationGuard {
 public:
  ReservationGuard(Manager& m, uint64_t id) : m_(m), id_(id) {}
  ~ReservationGuard() {
    if (!active_) return;
    std::unique_lock lk(m_.mu_);
    m_.launching_.erase(id_);
  }
  void release() { active_ = false; }

 private:
  Manager& m_;
  uint64_t id_;
  bool active_ = true;
};

std::shared_ptr<Manager> NewManager(std::string dataDir, int basePort) {
  return std::make_shared<Manager>(Manager::Token{}, std::move(dataDir), basePort);
}

Manager::Manager(Token, std::string dataDir, int basePort)
    : dataDir_(std::move(dataDir)), basePort_(basePort == 0 ? kDefaultBasePort : basePort) {
  if (auto path = FindBrowserKind("")) {
    browser_ = *path;
    browserKind_ = BrowserKindOf(*path);
  }
}

Manager::~Manager() { StopAll(); }

std::string Manager::BrowserPath() const {
  std::shared_lock lk(mu_);
  return browser_;
}

std::string Manager::BrowserKind() const {
  std::shared_lock lk(mu_);
  return browserKind_;
}

Result<std::string> Manager::SetBrowserKind(std::string_view kind) {
  auto path = FindBrowserKind(kind);
  if (!path) return path;
  {
    std::unique_lock lk(mu_);
    browser_ = *path;
    browserKind_ = BrowserKindOf(*path);
  }
  logf("[浏览器] 已切换为 {}: {}", kind, *path);
  return path;
}

void Manager::SetAppMode(bool on) {
  {
    std::unique_lock lk(mu_);
    appMode_ = on;
  }
  logf("[浏览器] 无地址栏窗口（App 模式）：{}", on);
}

std::string Manager::ProfileRootFor(std::string_view kind) const { return profileRootIn(dataDir_, kind); }

std::string Manager::ProfilePathIn(std::string_view kind, std::string_view profileDir) const {
  return pathToUtf8(pathFromUtf8(ProfileRootFor(kind)) / pathFromUtf8(profileDir));
}

std::string Manager::ProfilePath(std::string_view profileDir) const { return ProfilePathIn(BrowserKind(), profileDir); }

bool Manager::ProfileExists(std::string_view profileDir) const {
  for (std::string_view kind : Kinds) {
    std::error_code ec;
    if (fs::exists(pathFromUtf8(ProfilePathIn(kind, profileDir)), ec)) return true;
  }
  return false;
}

std::string Manager::ExistingProfilePath(std::string_view profileDir) const {
  std::string current = ProfilePath(profileDir);
  std::error_code ec;
  if (fs::exists(pathFromUtf8(current), ec)) return current;
  for (std::string_view kind : Kinds) {
    std::string path = ProfilePathIn(kind, profileDir);
    if (fs::exists(pathFromUtf8(path), ec)) return path;
  }
  return current;
}

int Manager::choosePortLocked() const {
  std::unordered_set<int> taken;
  for (const auto& [id, inst] : instances_) taken.insert(inst->Port);
  for (const auto& [id, r] : launching_) taken.insert(r.port);
  for (int port = basePort_; port < basePort_ + kPortRange; ++port) {
    if (!taken.contains(port) && loopbackPortFree(port)) return port;
  }
  return 0;
}

std::vector<std::string> Manager::launchArgs(int port, const std::string& profilePath, bool appMode,
                                             const std::vector<std::string>& extraArgs) const {
  std::vector<std::string> args = {fmt::format("--remote-debugging-port={}", port),
                                   fmt::format("--user-data-dir={}", profilePath)};
  args.insert(args.end(), defaultArgs().begin(), defaultArgs().end());
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(appMode ? "--app=data:text/html,<title></title>" : "about:blank");
  return args;
}

Result<std::shared_ptr<Instance>> Manager::Launch(const std::string& accountID, const std::string& profileDir,
                                                  const std::vector<std::string>& extraArgs) {
  killKnownOrphansFor(profileDir);

  std::string browser, kind;
  bool appMode = false;
  int port = 0;
  uint64_t reservation = 0;
  {
    std::unique_lock lk(mu_);
    if (browser_.empty()) return fail("未找到浏览器可执行文件");
    if (auto it = instances_.find(accountID); it != instances_.end() && it->second->IsAlive()) return it->second;
    port = choosePortLocked();
    if (port == 0) return fail("无可用调试端口");
    // Until the instance is stored, another launch must neither pick this port nor take
    // this browser for a leftover.
    browser = browser_;
    kind = browserKind_;
    appMode = appMode_;
    reservation = nextReservation_++;
    launching_[reservation] = Reservation{port, kind, profileDir};
  }
  ReservationGuard guard(*this, reservation);

  std::string profilePath = ProfilePathIn(kind, profileDir);
  if (auto made = createProfileDir(pathFromUtf8(dataDir_), pathFromUtf8(ProfileRootFor(kind)), pathFromUtf8(profilePath));
      !made) {
    return failWrap("创建 profile 目录失败", made.error());
  }

  auto process = platform::Process::start({
      .executable = browser,
      .args = launchArgs(port, profilePath, appMode, extraArgs),
      .captureStderr = true,
      .dieWithProgram = true,
  });
  if (!process) return failWrap("启动浏览器失败", process.error());

  auto instance = std::make_shared<Instance>(accountID, kind, profileDir, port, *process, std::chrono::system_clock::now());
  if (auto bound = (*process)->bindJob(); !bound) {
    logf("[Chrome] PID {} 作业绑定失败（不影响使用，宿主异常退出时窗口可能残留）: {}", instance->PID, bound.error());
  }

  {
    std::unique_lock lk(mu_);
    instances_[accountID] = instance;
    launching_.erase(reservation);
    guard.release();
  }

  try {
    std::thread(watchExit, weak_from_this(), instance).detach();
  } catch (const std::system_error& e) {
    // The browser runs; Get and List still judge it by its port.
    logf("[Chrome] PID {} 退出监视启动失败: {}", instance->PID, e.what());
  }
  return instance;
}

void Manager::watchExit(std::weak_ptr<Manager> manager, std::shared_ptr<Instance> instance) {
  platform::ExitStatus status = instance->cmd->wait();
  std::string errText(trimSpace(instance->cmd->stderrText()));
  if (!status.success()) {
    logf("[Chrome] PID {} 退出: {} | stderr: {}", instance->PID, status.describe(), errText);
  } else if (!errText.empty()) {
    logf("[Chrome] PID {} 退出, stderr: {}", instance->PID, errText);
  }
  instance->cmd->closeJob();

  auto self = manager.lock();
  if (!self) return;
  std::unique_lock lk(self->mu_);
  // Only this very instance: the account may already run a newer browser.
  for (auto it = self->instances_.begin(); it != self->instances_.end(); ++it) {
    if (it->second == instance) {
      self->instances_.erase(it);
      break;
    }
  }
}

std::shared_ptr<Instance> Manager::Get(const std::string& accountID) const {
  std::shared_lock lk(mu_);
  auto it = instances_.find(accountID);
  if (it == instances_.end() || !it->second->IsAlive()) return nullptr;
  return it->second;
}

bool Manager::Adopt(const std::string& fromID, const std::string& toID) {
  if (fromID == toID) return true;
  std::unique_lock lk(mu_);
  auto from = instances_.find(fromID);
  if (from == instances_.end() || !from->second->IsAlive()) return false;
  if (auto to = instances_.find(toID); to != instances_.end() && to->second->IsAlive()) return false;
  auto instance = from->second;
  instances_.erase(from);
  instance->setAccountID(toID);
  instances_[toID] = instance;
  return true;
}

std::vector<std::shared_ptr<Instance>> Manager::List() const {
  std::shared_lock lk(mu_);
  std::vector<std::shared_ptr<Instance>> out;
  for (const auto& [id, inst] : instances_) {
    if (inst->IsAlive()) out.push_back(inst);
  }
  return out;
}

Result<void> Manager::Stop(const std::string& accountID) {
  std::shared_ptr<Instance> instance;
  {
    std::unique_lock lk(mu_);
    auto it = instances_.find(accountID);
    if (it == instances_.end()) return {};
    instance = std::move(it->second);
    instances_.erase(it);
  }
  return instance->Kill();
}

void Manager::StopAll() {
  std::unordered_map<std::string, std::shared_ptr<Instance>> taken;
  {
    std::unique_lock lk(mu_);
    taken.swap(instances_);
  }
  for (const auto& [id, inst] : taken) (void)inst->Kill();
}

void Manager::CleanProfileLocks(std::string_view profileDir) const {
  fs::path dir = pathFromUtf8(ProfilePath(profileDir));
  std::error_code ec;
#ifndef _WIN32
  // On Linux these files are the profile's live lock: a running browser keeps them, and
  // removing them would let a second browser open the same profile.
  fs::path target = fs::read_symlink(dir / "SingletonLock", ec);
  if (!ec && !singletonLockIsStale(pathToUtf8(target), platform::localHostName(), platform::processAlive)) return;
#endif
  for (const char* name : {"SingletonLock", "SingletonCookie", "SingletonSocket"}) fs::remove(dir / name, ec);
}

Result<void> Manager::RemoveProfileIn(std::string_view kind, std::string_view profileDir) const {
  fs::path root = pathFromUtf8(ProfileRootFor(kind));
  fs::path target = (root / pathFromUtf8(profileDir)).lexically_normal();
  // Strictly below the profile root, not merely below the data directory: a name like
  // "../desktop" must not reach the program's own files.
  if (!firstElementBelow(root, target)) return fail("路径越界，拒绝删除");
  std::error_code ec;
  fs::remove_all(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failf("unlinkat {}: {}", pathToUtf8(target), fsErrorText(ec));
  return {};
}

Result<void> Manager::RemoveProfile(std::string_view profileDir) const {
  return RemoveProfileIn(BrowserKind(), profileDir);
}

Result<void> Manager::RemoveProfileEverywhere(std::string_view profileDir) const {
  for (std::string_view kind : Kinds) {
    if (auto r = RemoveProfileIn(kind, profileDir); !r) return r;
  }
  return {};
}

}  // namespace vn::chrome
