// A capture window taken over in place as the new account's running instance, and the
// restart of a known account whose credential a capture renewed.
#include <memory>
#include <string>

#include "account/token.h"
#include "base/log.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "inject/assets.h"
#include "inject/login_script.h"
#include "pagelog/log.h"
#include "service/capture_session.h"
#include "service/launch_watch_script.h"
#include "service/service.h"
#include "service/task.h"
#include "wsmon/monitor.h"

namespace vn::service {

namespace {

// Evaluated in a page that is already running: the script's own value is of no interest.
std::string withoutValue(std::string_view script) { return std::string(script) + "\n;void 0;"; }

}  // namespace

// Turns the capture window into the account's running instance without restarting the browser. The
// connection is checked first, then the credential and scripts are put on the live page, and only
// then is the record published under mu_. An error returned before that leaves runtimes_ and
// capture_ as they were, but what is already attached to or registered on the client is not undone
// here.
Result<void> Service::adoptCapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs) {
  // First, so the profile move is on record even when the hand-over below fails.
  addPending({.Kind = cs->Kind,
              .SrcProfileDir = cs->ProfileDir,
              .DstProfileDir = a.ProfileDir,
              .AccountID = a.ID,
              .browser = cs->Browser});

  if (auto assets = checkAssets(); !assets) {
    logAcc(a.ID, "采集", "原地启动自检失败: {}", assets.error());
    return failf("账号已保存，但注入产物自检失败：{}", assets.error());
  }
  auto client = cs->withState([](CaptureSession::State& s) { return s.client; });
  if (!client || !client->Connected()) return fail("账号已保存，但采集窗口已关闭，下次点「启动」即可");
  if (!chrome_->Get(cs->ID)) return fail("账号已保存，但采集浏览器已关闭，下次点「启动」即可");

  pageLog(a.ID)->Attach(*client);

  auto token = account::ParseToken(a.ServerInfoToken);
  if (!token) return failf("账号已保存，但 token 解析失败：{}", token.error());
  if (token->Platform == "webgameqq" && a.QQAccessToken.empty()) {
    return fail("账号已保存，但这是 QQ 扫码账号且缺 QQ 授权信息，请重新采集一次");
  }
  // Takes effect at the window's next document (a reload).
  inject::LoginValues login{a.ServerInfoToken, token->ServerID, token->WSURL,
                            token->Platform,   a.QQAccessToken,  a.QQOpenid};
  // Unlike the library and panel failures below, this one ends the adoption: a reload would
  // otherwise run without the account's login values.
  if (auto injected = inject::InjectLogin(*client, login); !injected) {
    return failf("账号已保存，但注入登录脚本失败：{}", injected.error());
  }

  // Both scripts are read before either is registered, so an unreadable one ends the adoption
  // before the page gets the other.
  auto lib = inject::LoadLibJS(dataDir_);
  if (!lib) return failf("账号已保存，但读取操作库失败：{}", lib.error());
  auto panel = inject::LoadGamePanel(dataDir_);
  if (!panel) return failf("账号已保存，但读取游戏面板失败：{}", panel.error());

  // Registration covers later documents and evaluation covers the one already loaded, so both are
  // needed. A failed registration skips the evaluation, and either failure is only logged.
  if (auto registered = client->AddScriptOnNewDocument(lib->content); !registered) {
    logAcc(a.ID, "采集", "⚠️ 操作库注册失败: {}", registered.error());
  } else if (auto ran = client->EvaluateString(withoutValue(lib->content)); !ran) {
    logAcc(a.ID, "采集", "⚠️ 操作库注入失败（启动自检已过，理论上不该发生）: {}", ran.error());
  } else {
    logAcc(a.ID, "采集", "操作库已注入 [{}]", lib->source);
  }
  if (auto registered = client->AddScriptOnNewDocument(panel->content); !registered) {
    logAcc(a.ID, "采集", "⚠️ 游戏面板注册失败: {}", registered.error());
  } else if (auto ran = client->EvaluateString(withoutValue(panel->content)); !ran) {
    logAcc(a.ID, "采集", "⚠️ 游戏面板注入失败（启动自检已过，理论上不该发生）: {}", ran.error());
  } else {
    logAcc(a.ID, "采集", "游戏面板已注入 [{}]（右键/F2 打开）", panel->source);
  }
  (void)client->AddScriptOnNewDocument(launchWatchScript());
  (void)client->EvaluateString(withoutValue(launchWatchScript()));
  if (auto env = injectDesktopEnv(*client); !env) {
    logAcc(a.ID, "采集", "⚠️ 桌面端会话信息注册失败（dizi情报不可用）: {}", env.error());
  }

  auto monitor = std::make_shared<wsmon::Monitor>(wsmon::Monitor::kDefaultMaxFrames);
  monitor->Attach(*client);
  logAcc(a.ID, "采集", "WS 帧监听与任务日志已挂载");

  const std::string scene = cs->withState([](CaptureSession::State& s) { return s.Result ? s.Result->Scene : ""; });
  auto rt = std::make_shared<Runtime>();
  rt->state = InstanceState::Online;
  rt->port = cs->Port;
  rt->scene = scene;
  rt->client = client;
  rt->monitor = monitor;
  rt->onlineAt = clock_->now();
  {
    // One hold of the lock: a start of the same account either sees this record or makes
    // the adoption fail.
    std::unique_lock lk(mu_);
    // A stopped or failed record does not block the adoption; it is replaced below.
    if (auto it = runtimes_.find(a.ID); it != runtimes_.end() &&
        (it->second->state == InstanceState::Starting || it->second->state == InstanceState::Online)) {
      return fail("账号已保存，但该账号已有启动中的实例；这个采集窗口可以关掉");
    }
    // The browser changes hands before the record is written, so a refusal leaves no online record
    // without a browser behind it.
    if (!chrome_->Adopt(cs->ID, a.ID)) {
      return fail("账号已保存，但采集窗口已关闭（或该账号已有浏览器），下次点「启动」即可");
    }
    runtimes_[a.ID] = rt;
    // A different capture session that has since taken this place is left alone.
    if (capture_ == cs) capture_ = nullptr;
  }

  cs->stop();  // the connection now belongs to the running instance
  watchSession(a.ID, rt, monitor);
  account::Account patch;
  patch.LastLoginAt = clock_->nowUnixMs();
  // The instance is already running, so a failed write is logged and the adoption still succeeds.
  // The sync is requested only once the change is saved.
  if (auto updated = store_->Update(a.ID, patch); !updated) {
    logf("[采集] {} 刷新最后登录时间失败: {}", a.ProfileDir, updated.error());
  } else if (auto saved = store_->Save(); !saved) {
    logf("[采集] {} 保存账号失败: {}", a.ProfileDir, saved.error());
  } else {
    scheduleSync();
  }
  // The task holds shared ownership of the service, client and record, so they outlive this call
  // for as long as it needs them.
  runTask("资料刷新", [self = shared_from_this(), id = a.ID, client, rt] { self->refreshProfile(id, client, rt); });
  logAcc(a.ID, "采集", "✅ 采集窗口已原地接管为运行实例（{}）", scene);
  return {};
}

// Takes the capture browser down completely before starting the account anew, instead of adopting
// its window. The returned result is that of the start alone; a failed browser stop is ignored.
Result<void> Service::restartAfterRecapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs) {
  releaseCapture(cs);
  cs->stop();
  cs->CloseClient();
  (void)chrome_->Stop(cs->ID);
  // Comes after the browser stop, because a running browser keeps files in its profile open.
  if (!cs->ProfileDir.empty()) removeCaptureProfile(*cs);
  logAcc(a.ID, "采集", "授权信息已更新，账号按原有开关、设置和场景自动重启");
  return startAccount(a.ID, StartMode::Visible);
}

}  // namespace vn::service
