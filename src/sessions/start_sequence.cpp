// The start of one account: the request (checked and registered at once) and the sequence
// that runs on its own task, from launching the browser to the game leaving its loading scene.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/token.h"
#include "base/last_catch.h"
#include "base/log.h"
#include "base/strings.h"
#include "cdp/client.h"
#include "cdp/discovery.h"
#include "chrome/manager.h"
#include "inject/assets.h"
#include "inject/login_script.h"
#include "inject/page_inject.h"
#include "pagelog/log.h"
#include "inject/game_url.h"
#include "sessions/launch_watch_script.h"
#include "sessions/page_list.h"
#include "sessions/sessions.h"
#include "base/task.h"
#include "wsmon/commands.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

using accounts::Settings;

namespace {

constexpr auto kPortWait = std::chrono::seconds(30);
// kLoginTimeoutReason states this limit as 90 seconds in its text, so the two must change
// together.
constexpr auto kSceneWait = std::chrono::seconds(90);
constexpr auto kSceneProbeEvery = std::chrono::seconds(2);

constexpr std::string_view kLoginTimeoutReason =
    "登录超时（90 秒未进入游戏，服务器可能正在维护），请检查凭证或服务器状态";
constexpr std::string_view kQQMissingReason = "该账号是 QQ 扫码登录，但缺 QQ 授权信息，请重新采集一次该账号";

// The name of the game director's current scene; "" when there is none or the lookup throws.
constexpr std::string_view kSceneProbe =
    "(function(){try{var s=cc.director.getScene();return s&&s.name?String(s.name):\"\";}catch(e){return \"\";}})()";

// Some lower layers already put the step's phrase in front of their error; saying it twice
// helps nobody.
Error wrapOnce(std::string_view phrase, const Error& cause) {
  // The separator belongs to the comparison: for the phrase "连接 CDP 失败", a cause reading "连接 CDP
  // 失败: x" is returned as it is, while "x" alone gets wrapped.
  std::string prefix = std::string(phrase) + ": ";
  return startsWith(cause.message(), prefix) ? cause : Error::wrap(phrase, cause);
}

}  // namespace

// ---- Start request ----

Result<void> Sessions::StartAccountMode(const std::string& id, const std::string& mode) {
  return start(id, mode == "headless" ? StartMode::Headless : StartMode::Visible, StartOrigin::User);
}

Result<void> Sessions::start(const std::string& id, StartMode mode, StartOrigin origin) {
  auto account = accounts_.find(id);
  if (!account) return failf("账号不存在: {}", id);
  if (auto assets = checkAssets(); !assets) {
    logs_.log(id, "启动", "注入产物自检失败: {}", assets.error());
    listeners_.each("启动受阻", [&](SessionListener& l) { l.startRefused(id, origin, assets.error().message()); });
    return assets;
  }
  cancelRelogin(id);

  auto rt = std::make_shared<Runtime>();
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it != runtimes_.end() &&
        (it->second->state == InstanceState::Starting || it->second->state == InstanceState::Online)) {
      return {};
    }
    runtimes_[id] = rt;
  }
  noteStart(id, origin);
  observeStart(id, StartStep::Requested);
  const bool headless = startsHeadless(mode, accounts_.settingsOf(id).Headless);
  listeners_.each("启动请求", [&](SessionListener& l) {
    l.startRequested(id, origin);
    l.startAccepted(id, origin, headless);
  });
  runTask("启动", [self = shared_from_this(), acc = std::move(*account), rt, mode]() mutable {
    self->startAsync(std::move(acc), std::move(rt), mode);
  });
  return {};
}

Result<void> Sessions::checkAssets() const { return inject::CheckAssets(needs_.dataDir); }


// ---- Start sequence ----

// One run of the sequence for one record. Every failing step ends in fail(); every way out
// closes the DevTools client unless the account is online by then.
class StartRun {
 public:
  // id_ is read from the member acc_, which is declared before it; the parameter acc is already
  // moved from at that point.
  StartRun(Sessions& svc, account::Account acc, std::shared_ptr<Runtime> rt, StartMode mode)
      : svc_(svc), acc_(std::move(acc)), id_(acc_.ID), rt_(std::move(rt)), mode_(mode) {}

  // Covers every early return of the sequence, so the steps need not close the client themselves.
  // Once the account is online the client stays open, because the record and the listeners go on
  // using it. The state is read under the lock, the connection closed after it.
  ~StartRun() {
    if (!client_) return;
    bool online;
    {
      std::shared_lock lk(svc_.mu_);
      online = rt_->state == InstanceState::Online;
    }
    if (!online) (void)client_->Close();
  }

  void run();

 private:
  bool launch();
  bool connect();
  bool registerScripts();
  void attachWatchers();
  bool navigate();
  void waitForScene();
  void succeed(const std::string& scene);
  void logFrameStats();
  void fail(const Error& err);
  // The sequence ends without the account being online (it was stopped, or replaced): the
  // browser it launched must not live on without an owner.
  void endQuietly() { svc_.releaseLaunchedBrowser(id_, rt_, instance_); }

  // Sets a field of the record while the map still holds it.
  template <class F>
  void updateRecord(F&& f) {
    // A stop or a newer start may have taken the record out of the map in the meantime; the change
    // is then dropped silently and the sequence notices at a later step. f runs under the
    // exclusive lock and must not call anything that takes mu_.
    std::unique_lock lk(svc_.mu_);
    auto it = svc_.runtimes_.find(id_);
    if (it != svc_.runtimes_.end() && it->second == rt_) f(*rt_);
  }

  Sessions& svc_;
  const account::Account acc_;
  const std::string id_;
  const std::shared_ptr<Runtime> rt_;
  const StartMode mode_;
  bool headless_ = false;
  Settings settings_;
  std::shared_ptr<chrome::Instance> instance_;
  std::shared_ptr<cdp::Client> client_;
  std::shared_ptr<wsmon::Monitor> monitor_;
};

void Sessions::startAsync(account::Account acc, std::shared_ptr<Runtime> rt, StartMode mode) {
  // The temporary lives until the end of this statement, so its destructor settles the client
  // right after run() returns.
  StartRun(*this, std::move(acc), std::move(rt), mode).run();
}

void StartRun::run() {
  svc_.logs_.log(id_, "启动", "开始 (profile={}, tokenValid={})", acc_.ProfileDir, acc_.TokenValid());
  settings_ = svc_.accounts_.settingsOf(id_);
  headless_ = startsHeadless(mode_, settings_.Headless);
  {
    std::unique_lock lk(svc_.mu_);
    rt_->headless = headless_;
  }
  if (!launch() || !connect() || !registerScripts()) return;
  attachWatchers();
  if (!navigate()) return;
  waitForScene();
}

bool StartRun::launch() {
  svc_.browsers_.CleanProfileLocks(acc_.ProfileDir);
  svc_.logs_.log(id_, "启动", "启动浏览器...");

  std::vector<std::string> args;
  if (headless_) args.emplace_back("--headless=new");
  if (settings_.PowerSaving) {
    args.insert(args.end(), {"--disable-gpu", "--disable-accelerated-2d-canvas", "--enable-low-end-device-mode"});
  }
  svc_.observeStart(id_, Sessions::StartStep::Launching);
  auto instance = svc_.browsers_.Launch(id_, acc_.ProfileDir, args);
  if (!instance) {
    fail(wrapOnce("启动浏览器失败", instance.error()));
    return false;
  }
  instance_ = *instance;
  svc_.logs_.log(id_, "启动", "浏览器已启动 端口={} PID={}", instance_->Port, instance_->PID);
  if (!headless_) {
    runTask("窗口标识", [self = svc_.shared_from_this(), id = id_, inst = instance_] {
      self->listeners_.each("窗口标识", [&](SessionListener& l) { l.windowBrowserLaunched(id, inst); });
    });
  }
  updateRecord([&](Runtime& r) { r.port = instance_->Port; });
  svc_.watchBrowser(id_, rt_, instance_);

  if (auto ready = cdp::WaitForPort(instance_->Port, kPortWait); !ready) {
    fail(ready.error());
    return false;
  }
  svc_.observeStart(id_, Sessions::StartStep::PortReady);
  svc_.logs_.log(id_, "启动", "调试端口就绪");
  return true;
}

bool StartRun::connect() {
  auto pages = listPagesWithRetry(instance_->Port);
  if (!pages) {
    fail(Error(fmt::format("无法获取页面列表: {}", pages.error())));
    return false;
  }
  // The DevTools list can also hold targets such as workers or extension pages; only one of type
  // "page" can be navigated to the game.
  auto page = std::find_if(pages->begin(), pages->end(), [](const cdp::PageInfo& p) { return p.Type == "page"; });
  if (page == pages->end()) {
    fail(Error("无可用页面"));
    return false;
  }
  auto client = cdp::Dial(Context(), page->WebSocketDebuggerURL);
  if (!client) {
    fail(wrapOnce("连接 CDP 失败", client.error()));
    return false;
  }
  // Kept before Enable() is tried, so that the destructor closes the connection if enabling fails.
  client_ = *client;
  if (auto enabled = client_->Enable(); !enabled) {
    fail(Error::wrap("启用 CDP 域失败", enabled.error()));
    return false;
  }
  updateRecord([&](Runtime& r) { r.client = client_; });
  return true;
}

bool StartRun::registerScripts() {
  if (acc_.TokenValid()) {
    auto token = account::ParseToken(acc_.ServerInfoToken);
    if (!token) {
      fail(Error::wrap("token 解析失败", token.error()));
      return false;
    }
    if (token->Platform == "webgameqq" && acc_.QQAccessToken.empty()) {
      fail(Error(std::string(kQQMissingReason)));
      return false;
    }
    inject::LoginValues values{acc_.ServerInfoToken, token->ServerID, token->WSURL,
                               token->Platform,      acc_.QQAccessToken, acc_.QQOpenid};
    if (auto injected = inject::InjectLogin(*client_, values); !injected) {
      fail(Error::wrap("注入登录脚本失败", injected.error()));
      return false;
    }
    svc_.logs_.log(id_, "启动", "免登录脚本已注入 (sid={} platform={})", token->ServerID, token->Platform);
  } else {
    svc_.logs_.log(id_, "启动", "凭证无效，跳过免登录");
  }

  if (auto lib = inject::InjectLib(*client_, svc_.needs_.dataDir); !lib.status) {
    svc_.logs_.log(id_, "启动", "⚠️ 操作库注入失败（启动自检已过，理论上不该发生）: {}", lib.status.error());
  } else {
    svc_.logs_.log(id_, "启动", "操作库已注入 [{}]", lib.source);
  }
  if (auto panel = inject::InjectGamePanel(*client_, svc_.needs_.dataDir); !panel.status) {
    svc_.logs_.log(id_, "启动", "⚠️ 游戏面板注入失败（启动自检已过，理论上不该发生）: {}", panel.status.error());
  } else {
    svc_.logs_.log(id_, "启动", "游戏面板已注入 [{}]（右键/F2 打开）", panel.source);
  }
  (void)client_->AddScriptOnNewDocument(launchWatchScript());
  svc_.listeners_.each("页面准备", [&](SessionListener& l) { l.preparePage(id_, *client_, PageSetup::Start); });
  return true;
}

void StartRun::attachWatchers() {
  monitor_ = std::make_shared<wsmon::Monitor>(wsmon::Monitor::kDefaultMaxFrames, svc_.needs_.clock);
  monitor_->Attach(*client_);
  updateRecord([&](Runtime& r) { r.monitor = monitor_; });
  svc_.logs_.log(id_, "启动", "WS 帧监听已挂载");
  svc_.watchSession(id_, rt_, monitor_);
  svc_.watchPageFaults(id_, rt_, client_, monitor_);
  svc_.logs_.of(id_)->Attach(*client_);
}

bool StartRun::navigate() {
  svc_.observeStart(id_, Sessions::StartStep::Navigating);
  if (auto sent = client_->SendTimeout("Page.navigate", {{"url", inject::gameEntryURL()}}); !sent) {
    fail(Error::wrap("导航失败", sent.error()));
    return false;
  }
  svc_.logs_.log(id_, "启动", "已导航到游戏，等待进入场景...");
  return true;
}

// Polls until the scene name is neither empty nor kLaunchScene. With instant answers, probes at 0,
// 2, 4 and so on up to 88 seconds make 45 tries before the deadline. A failed evaluation counts as
// "not there yet", since the page may still be loading.
void StartRun::waitForScene() {
  TimeSource& clock = *svc_.needs_.clock;
  const auto stopped = rt_->stopped.get_token();
  const auto deadline = clock.steadyNow() + kSceneWait;
  while (clock.steadyNow() < deadline) {
    auto scene = client_->EvaluateString(kSceneProbe);
    if (scene && !scene->empty() && *scene != kLaunchScene) {
      succeed(*scene);
      return;
    }
    // The stop token also cuts the sleep short, so a stopped account need not wait for the next
    // probe. No failure is announced on this way out; only the browser is released.
    if (stopped.stop_requested() || !clock.sleepFor(kSceneProbeEvery, stopped)) {
      endQuietly();
      return;
    }
  }
  // This last probe only supplies the scene name kept in the failed record; if it fails, the name
  // is empty.
  auto scene = client_->EvaluateString(kSceneProbe);
  svc_.closeFailedInstance(id_, rt_, scene.value_or(std::string()), std::string(kLoginTimeoutReason));
}

void StartRun::succeed(const std::string& scene) {
  svc_.logs_.log(id_, "启动", "✅ 已进入 {}", scene);
  logFrameStats();
  {
    std::unique_lock lk(svc_.mu_);
    auto it = svc_.runtimes_.find(id_);
    if (it == svc_.runtimes_.end() || it->second != rt_) {
      // endQuietly() takes mu_ again through releaseLaunchedBrowser(), and a shared_mutex is not
      // recursive, so holding on to the lock would deadlock.
      lk.unlock();
      endQuietly();
      return;
    }
    rt_->state = InstanceState::Online;
    rt_->onlineAt = svc_.needs_.clock->now();
    rt_->scene = scene;
    rt_->err.clear();
  }
  {
    // A stop can come in between the two holds of the lock; the login is then neither recorded nor
    // announced.
    std::shared_lock lk(svc_.mu_);
    auto it = svc_.runtimes_.find(id_);
    if (it == svc_.runtimes_.end() || it->second != rt_) return;
  }
  svc_.needs_.records->recordLogin(id_, svc_.needs_.clock->nowUnixMs(), "启动");
  svc_.announceOnline(id_, client_);
}

void StartRun::logFrameStats() {
  if (!monitor_) return;
  const int total = monitor_->Total();
  logf("[WS] {} 收到 {} 帧, 协议分布:", acc_.ProfileDir, total);
  for (const auto& [cmd, count] : monitor_->Stats()) {
    logf("[WS]   {:<20} {}", wsmon::cmdDisplayName(cmd), count);
  }
  if (total == 0) logf("[WS]   ⚠️ 未捕获到任何帧，CDP 监听可能未生效");
}

void StartRun::fail(const Error& err) {
  svc_.logs_.log(id_, "启动", "失败: {}", err);
  bool current = false;
  {
    // Writes to the record even when the map no longer holds it: this sequence's destructor reads
    // the state, and anything but Online makes it close the client. Unlike closeFailedInstance(),
    // this path does not call maybeScheduleRelogin().
    std::unique_lock lk(svc_.mu_);
    rt_->state = InstanceState::Failed;
    rt_->err = err.message();
    auto it = svc_.runtimes_.find(id_);
    current = it != svc_.runtimes_.end() && it->second == rt_;
  }
  // A start that a stop overtook has already been told as stopped.
  if (current) svc_.announceClosed(id_, CloseKind::StartFailed, err.message());
  svc_.releaseLaunchedBrowser(id_, rt_, instance_);
}

// A sequence that ends without its account online stops the browser it launched only while
// nobody else has taken the account over: its record is still the account's, or no other
// start is running and the manager still holds this very browser. Stopping by account id
// alone would kill the browser of a newer start that replaced this one.
void Sessions::releaseLaunchedBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                                     const std::shared_ptr<chrome::Instance>& launched) {
  // A null instance means the launch itself failed, so there is nothing to stop.
  if (!launched) return;
  bool current = false;
  bool replaced = false;
  {
    std::shared_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it != runtimes_.end()) {
      current = it->second == rt;
      replaced = !current && (it->second->state == InstanceState::Starting ||
                              it->second->state == InstanceState::Online);
    }
  }
  if (replaced) return;
  // Example: a start is stopped and a second one has already failed. The map then holds another
  // record that is not running, so only the comparison of instances tells whether the manager's
  // browser is still the one launched here.
  if (!current && browsers_.Get(id) != launched) return;
  if (auto stopped = browsers_.Stop(id); !stopped) {
    logf("[启动] {} 关闭游戏实例失败: {}", accounts_.labelOf(id), stopped.error());
  }
}

// ---- Login time-out ----

void Sessions::closeFailedInstance(const std::string& id, const std::shared_ptr<Runtime>& rt, const std::string& scene,
                                  const std::string& reason) {
  // Taken before the browser is stopped, so the time passed to the re-login is that of the
  // decision, however long the stop takes.
  const auto since = needs_.clock->now();
  std::shared_ptr<cdp::Client> client;
  bool headless = false;
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it == runtimes_.end() || it->second != rt) return;
    // Set before the client and the browser are closed: reconcile() looks only at online records
    // and tripSession() only at starting or online ones, so neither reports the same end again.
    rt->state = InstanceState::Failed;
    rt->scene = scene;
    rt->err = reason;
    client = rt->client;
    headless = rt->headless;
  }
  if (client) (void)client->Close();
  // A failed stop is only logged; the listeners are still told and the re-login is still
  // consulted.
  if (auto stopped = browsers_.Stop(id); !stopped) {
    logf("[启动] {} 关闭游戏实例失败: {}", accounts_.labelOf(id), stopped.error());
  }
  logs_.log(id, "启动", "失败: {}（已关闭游戏实例）", reason);
  notifyClosedBySystem(id, reason);
  announceClosed(id, CloseKind::LoginTimeout, reason);
  announceBrowserEnded(id);
  maybeScheduleRelogin(id, reason, since, headless);
}

// ---- Start progress ----

void Sessions::SetStartObserver(StartObserver observer) {
  std::lock_guard lk(startObserverMu_);
  startObserver_ = std::move(observer);
}

void Sessions::observeStart(const std::string& id, StartStep step) {
  StartObserver observer;
  {
    std::lock_guard lk(startObserverMu_);
    observer = startObserver_;
  }
  if (!observer) return;
  // An observer watches; it cannot change how the start goes.
  guarded("启动观察", [&] { observer(id, step); });
}

}  // namespace vn::sessions
