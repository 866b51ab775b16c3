#include "chrome/manager.h"

#include <filesystem>

#include "base/log.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "chrome/browser_paths.h"
#include "chrome/devtools_port_file.h"
#include "chrome/profile_layout.h"
#include "chrome/utf8_path.h"
#include "platform/process_output_tail.h"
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
      // One renderer per browser: the game page is all an account shows, and the spare
      // renderer Chromium keeps warm costs every account memory and a process for nothing.
      "--renderer-process-limit=1",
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

// Releases a launch's reservation unless the launch stored its instance (which releases it in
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

std::shared_ptr<Manager> NewManager(std::string dataDir, int /*basePort*/) {
  return std::make_shared<Manager>(Manager::Token{}, std::move(dataDir));
}

Manager::Manager(Token, std::string dataDir) : dataDir_(std::move(dataDir)) {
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
  if (!path) {
    // Automatic, and no browser left on the machine: one that went away is not started again.
    if (kind.empty()) {
      std::unique_lock lk(mu_);
      browser_.clear();
      browserKind_.clear();
    }
    return path;
  }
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

void Manager::SetPortWait(std::chrono::milliseconds wait) {
  std::unique_lock lk(mu_);
  portWait_ = wait;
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

namespace {

std::vector<std::string> launchArgs(const std::string& profilePath, bool appMode,
                                    const std::vector<std::string>& extraArgs) {
  // Port 0: the browser takes a free port itself and reports it in the profile. A port chosen
  // here could be taken by another program before the browser binds it, and the program would
  // then drive that program's browser.
  std::vector<std::string> args = {"--remote-debugging-port=0", fmt::format("--user-data-dir={}", profilePath)};
  args.insert(args.end(), defaultArgs().begin(), defaultArgs().end());
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(appMode ? "--app=data:text/html,<title></title>" : "about:blank");
  return args;
}

void endBrowser(platform::Process& process) {
  process.killTree();
  process.closeJob();
  (void)process.terminate();
}

}  // namespace

Result<std::shared_ptr<Instance>> Manager::Launch(const std::string& accountID, const std::string& profileDir,
                                                  const std::vector<std::string>& extraArgs) {
  killKnownOrphansFor(profileDir);

  std::string browser, kind;
  bool appMode = false;
  std::chrono::milliseconds portWait{};
  uint64_t reservation = 0;
  {
    std::unique_lock lk(mu_);
    if (browser_.empty()) return fail("未找到浏览器可执行文件");
    if (auto it = instances_.find(accountID); it != instances_.end() && it->second->IsAlive()) return it->second;
    // Until the instance is stored, another launch must not take this browser for a
    // leftover, and a stop of the account must reach it.
    browser = browser_;
    kind = browserKind_;
    appMode = appMode_;
    portWait = portWait_;
    reservation = nextReservation_++;
    launching_[reservation] = Reservation{.accountID = accountID, .kind = kind, .profileDir = profileDir};
  }
  ReservationGuard guard(*this, reservation);

  std::string profilePath = ProfilePathIn(kind, profileDir);
  if (auto made = createProfileDir(pathFromUtf8(dataDir_), pathFromUtf8(ProfileRootFor(kind)), pathFromUtf8(profilePath));
      !made) {
    return failWrap("创建 profile 目录失败", made.error());
  }
  // The port file an earlier browser of this profile left must never be read as this one's.
  std::error_code ec;
  fs::remove(pathFromUtf8(profilePath) / kDevToolsPortFile, ec);
  if (ec) return failf("删除旧的调试端口文件失败: {}", fsErrorText(ec));

  const auto startedAt = std::chrono::system_clock::now();
  auto process = startBrowser(reservation, browser, profilePath, appMode, extraArgs);
  if (!process) return fail(process.error());

  auto port = waitForDevToolsPort(**process, pathFromUtf8(profilePath), portWait);
  auto instance = port ? std::make_shared<Instance>(accountID, kind, profileDir, *port, *process, startedAt) : nullptr;
  bool stopped = false;
  {
    std::unique_lock lk(mu_);
    stopped = launching_.at(reservation).stopped;
    if (instance && !stopped) {
      instances_[accountID] = instance;
      launching_.erase(reservation);
      guard.release();
    }
  }
  if (stopped || !port) {
    endBrowser(**process);
    if (stopped) return fail("浏览器启动中已被停止");
    const int pid = (*process)->pid();
    const std::string outcome = fmt::format("启动失败: {}", port.error());
    logf("[Chrome] PID {} {} | stderr: {}", pid, outcome,
         loggedOutput(accountID, pid, outcome, std::string(trimSpace((*process)->stderrText())), exitSink()));
    return failWrap("启动浏览器失败", port.error());
  }
  watchExit(weak_from_this(), instance);
  return instance;
}

Result<std::shared_ptr<platform::Process>> Manager::startBrowser(uint64_t reservation, const std::string& browser,
                                                                 const std::string& profilePath, bool appMode,
                                                                 const std::vector<std::string>& extraArgs) {
  auto process = platform::Process::start({
      .executable = browser,
      .args = launchArgs(profilePath, appMode, extraArgs),
      .captureStderr = true,
      .dieWithProgram = true,
  });
  if (!process) return failWrap("启动浏览器失败", process.error());
  if (auto bound = (*process)->bindJob(); !bound) {
    logf("[Chrome] PID {} 作业绑定失败（不影响使用，宿主异常退出时窗口可能残留）: {}", (*process)->pid(), bound.error());
  }
  bool stopped = false;
  {
    std::unique_lock lk(mu_);
    auto& r = launching_.at(reservation);
    r.process = *process;
    stopped = r.stopped;
  }
  // A stop that came before the process was recorded could not end it.
  if (stopped) endBrowser(**process);
  return process;
}

std::vector<std::shared_ptr<platform::Process>> Manager::stopLaunchesLocked(const std::string* accountID) {
  std::vector<std::shared_ptr<platform::Process>> out;
  for (auto& [id, r] : launching_) {
    if (accountID && r.accountID != *accountID) continue;
    r.stopped = true;
    if (r.process) out.push_back(r.process);
  }
  return out;
}

void Manager::watchExit(std::weak_ptr<Manager> manager, std::shared_ptr<Instance> instance) {
  // The process keeps this callback, and the callback the instance, until the browser is
  // done: an instance whose browser runs is never lost to its exit report.
  auto process = instance->cmd;
  process->whenDone([manager = std::move(manager), instance = std::move(instance)] {
    auto self = manager.lock();
    reportExit(*instance, self ? self->exitSink() : ExitOutputSink());
    instance->cmd->closeJob();
    if (!self) return;
    std::unique_lock lk(self->mu_);
    // Only this very instance: the account may already run a newer browser.
    for (auto it = self->instances_.begin(); it != self->instances_.end(); ++it) {
      if (it->second == instance) {
        self->instances_.erase(it);
        break;
      }
    }
  });
}

void Manager::reportExit(const Instance& instance, const ExitOutputSink& sink) {
  platform::ExitStatus status = instance.cmd->wait();  // done already: returns at once
  std::string errText(trimSpace(instance.cmd->stderrText()));
  if (!status.success()) {
    const std::string outcome = fmt::format("退出: {}", status.describe());
    logf("[Chrome] PID {} {} | stderr: {}", instance.PID, outcome,
         loggedOutput(instance.AccountID(), instance.PID, outcome, errText, sink));
  } else if (!errText.empty()) {
    logf("[Chrome] PID {} 退出, stderr: {}", instance.PID,
         loggedOutput(instance.AccountID(), instance.PID, "退出", errText, sink));
  }
}

std::string Manager::loggedOutput(const std::string& accountID, int pid, const std::string& outcome,
                                  const std::string& output, const ExitOutputSink& sink) {
  // A browser's error output runs to hundreds of lines of its own troubles (no system bus, no
  // GPU, ...): the process log keeps the last words, the account's folder the rest.
  std::string last = platform::lastLines(output, kExitLogLines);
  const bool saved = sink && !accountID.empty();
  if (saved) sink(accountID, pid, outcome, output);
  if (last.size() == output.size()) return last;
  return fmt::format("{}（仅末 {} 行{}）", last, kExitLogLines, saved ? "，完整输出见账号日志目录" : "");
}

void Manager::SetExitOutputSink(ExitOutputSink sink) {
  std::unique_lock lk(mu_);
  exitSink_ = std::move(sink);
}

Manager::ExitOutputSink Manager::exitSink() const {
  std::shared_lock lk(mu_);
  return exitSink_;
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
  std::vector<std::shared_ptr<platform::Process>> launching;
  {
    std::unique_lock lk(mu_);
    launching = stopLaunchesLocked(&accountID);
    if (auto it = instances_.find(accountID); it != instances_.end()) {
      instance = std::move(it->second);
      instances_.erase(it);
    }
  }
  for (const auto& process : launching) endBrowser(*process);
  return instance ? instance->Kill() : Result<void>{};
}

void Manager::StopAll() {
  std::unordered_map<std::string, std::shared_ptr<Instance>> taken;
  std::vector<std::shared_ptr<platform::Process>> launching;
  {
    std::unique_lock lk(mu_);
    launching = stopLaunchesLocked(nullptr);
    taken.swap(instances_);
  }
  for (const auto& process : launching) endBrowser(*process);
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
