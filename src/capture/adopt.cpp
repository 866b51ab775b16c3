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
#include "capture/capture_session.h"
#include "capture/capture.h"
#include "sessions/launch_watch_script.h"
#include "base/task.h"
#include "wsmon/monitor.h"

namespace vn::capture {

namespace {

// Evaluated in a page that is already running: the script's own value is of no interest.
std::string withoutValue(std::string_view script) { return std::string(script) + "\n;void 0;"; }

}  // namespace

// Prepares the live page first and asks the adopter only at the end. Until the adopter accepts, cs
// stays the current capture, so an early return leaves the window open and CancelCapture can still
// close it. The recorded move outlasts such a return, and while it is pending CancelCapture does
// not delete the profile.
Result<void> Capture::adoptCapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs) {
  // First, so the profile move is on record even when the hand-over below fails.
  addPending({.Kind = cs->Kind,
              .SrcProfileDir = cs->ProfileDir,
              .DstProfileDir = a.ProfileDir,
              .AccountID = a.ID,
              .browser = cs->Browser});

  if (auto assets = inject::CheckAssets(needs_.services.dataDir); !assets) {
    logs_.log(a.ID, "采集", "原地启动自检失败: {}", assets.error());
    return failf("账号已保存，但注入产物自检失败：{}", assets.error());
  }
  // A shared_ptr copy, so the client object outlives this method even if the session drops its own
  // reference.
  auto client = cs->withState([](CaptureSession::State& s) { return s.client; });
  if (!client || !client->Connected()) return fail("账号已保存，但采集窗口已关闭，下次点「启动」即可");
  // A connected client is not enough: the adopter is given the browser by this id, so the manager
  // must still know it.
  if (!browsers_.Get(cs->ID)) return fail("账号已保存，但采集浏览器已关闭，下次点「启动」即可");

  logs_.of(a.ID)->Attach(*client);

  auto token = account::ParseToken(a.ServerInfoToken);
  if (!token) return failf("账号已保存，但 token 解析失败：{}", token.error());
  // The access token can be missing because StartCapture goes on even when its watch script could
  // not be registered.
  if (token->Platform == "webgameqq" && a.QQAccessToken.empty()) {
    return fail("账号已保存，但这是 QQ 扫码账号且缺 QQ 授权信息，请重新采集一次");
  }
  // Takes effect at the window's next document (a reload).
  inject::LoginValues login{a.ServerInfoToken, token->ServerID, token->WSURL,
                            token->Platform,   a.QQAccessToken,  a.QQOpenid};
  if (auto injected = inject::InjectLogin(*client, login); !injected) {
    return failf("账号已保存，但注入登录脚本失败：{}", injected.error());
  }

  // Both scripts are loaded before either is registered, so a read error returns before the page
  // has received just one of them.
  auto lib = inject::LoadLibJS(needs_.services.dataDir);
  if (!lib) return failf("账号已保存，但读取操作库失败：{}", lib.error());
  auto panel = inject::LoadGamePanel(needs_.services.dataDir);
  if (!panel) return failf("账号已保存，但读取游戏面板失败：{}", panel.error());

  // Registration covers only later documents, so the script is also evaluated once in the page
  // already open. From here until the adopter is asked, failures are logged and the hand-over goes
  // on.
  if (auto registered = client->AddScriptOnNewDocument(lib->content); !registered) {
    logs_.log(a.ID, "采集", "⚠️ 操作库注册失败: {}", registered.error());
  } else if (auto ran = client->EvaluateString(withoutValue(lib->content)); !ran) {
    logs_.log(a.ID, "采集", "⚠️ 操作库注入失败（启动自检已过，理论上不该发生）: {}", ran.error());
  } else {
    logs_.log(a.ID, "采集", "操作库已注入 [{}]", lib->source);
  }
  // Tried even when the library failed above; a failed registration skips the evaluation here too.
  if (auto registered = client->AddScriptOnNewDocument(panel->content); !registered) {
    logs_.log(a.ID, "采集", "⚠️ 游戏面板注册失败: {}", registered.error());
  } else if (auto ran = client->EvaluateString(withoutValue(panel->content)); !ran) {
    logs_.log(a.ID, "采集", "⚠️ 游戏面板注入失败（启动自检已过，理论上不该发生）: {}", ran.error());
  } else {
    logs_.log(a.ID, "采集", "游戏面板已注入 [{}]（右键/F2 打开）", panel->source);
  }
  (void)client->AddScriptOnNewDocument(sessions::launchWatchScript());
  (void)client->EvaluateString(withoutValue(sessions::launchWatchScript()));

  // Attached before the hand-over, so the instance receives a monitor that is already listening on
  // the same client.
  auto monitor = std::make_shared<wsmon::Monitor>(wsmon::Monitor::kDefaultMaxFrames);
  monitor->Attach(*client);
  logs_.log(a.ID, "采集", "WS 帧监听与任务日志已挂载");

  const std::string scene = cs->withState([](CaptureSession::State& s) { return s.Result ? s.Result->Scene : ""; });
  auto adopted = needs_.adopter->adopt({.accountID = a.ID,
                                        .browserID = cs->ID,
                                        .port = cs->Port,
                                        .scene = scene,
                                        .client = client,
                                        .monitor = monitor});
  if (!adopted) {
    return fail(adopted.error() == sessions::AdoptRefusal::AlreadyRunning
                    ? "账号已保存，但该账号已有启动中的实例；这个采集窗口可以关掉"
                    : "账号已保存，但采集窗口已关闭（或该账号已有浏览器），下次点「启动」即可");
  }
  // Done only after acceptance: once released, the session is no longer found by CancelCapture or
  // a later StartCapture, which would otherwise stop the browser the account now runs in. The
  // client is not closed here, unlike in restartAfterRecapture.
  releaseCapture(cs);
  cs->stop();  // the connection now belongs to the running instance
  logs_.log(a.ID, "采集", "✅ 采集窗口已原地接管为运行实例（{}）", scene);
  return {};
}

// Ends the capture completely before the account starts. No move is recorded, since the known
// account keeps its own profile and the capture's is discarded. A refused start is returned as the
// error, which FinishCapture puts into StartErr; the credential has been renewed by then.
Result<void> Capture::restartAfterRecapture(const account::Account& a, const std::shared_ptr<CaptureSession>& cs) {
  releaseCapture(cs);
  cs->stop();
  cs->CloseClient();
  (void)browsers_.Stop(cs->ID);
  if (!cs->ProfileDir.empty()) removeCaptureProfile(*cs);
  logs_.log(a.ID, "采集", "授权信息已更新，账号按原有开关、设置和场景自动重启");
  return needs_.runner->start(a.ID, sessions::StartMode::Visible, sessions::StartOrigin::Capture);
}

}  // namespace vn::capture
