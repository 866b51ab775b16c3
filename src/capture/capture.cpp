// Adding an account by capture: the capture browser, its status, saving the captured account,
// collecting again on request, and cancelling.
#include "capture/capture.h"

#include <algorithm>
#include <memory>
#include <string>

#include "account/token.h"
#include "base/context.h"
#include "base/log.h"
#include "cdp/client.h"
#include "cdp/discovery.h"
#include "chrome/manager.h"
#include "inject/capture_watch_script.h"
#include "inject/collect_script.h"
#include "capture/capture_session.h"
#include "inject/game_url.h"
#include "chrome/profile_release.h"
#include "base/task.h"
#include "sessions/page_list.h"

namespace vn::capture {

namespace {

constexpr auto kPortWait = std::chrono::seconds(30);

}  // namespace

std::string captureIDFor(int64_t unixMs) { return fmt::format("capture-{}", unixMs); }

Capture::Capture(Needs needs)
    : needs_(std::move(needs)),
      accounts_(*needs_.services.accounts),
      records_(*needs_.services.records),
      logs_(*needs_.services.logs),
      browsers_(*needs_.services.browsers),
      clock_(*needs_.services.clock) {}

// ---- The current capture ----

std::shared_ptr<CaptureSession> Capture::currentCapture() const {
  std::lock_guard lk(mu_);
  return capture_;
}

bool Capture::releaseCapture(const std::shared_ptr<CaptureSession>& cs) {
  std::lock_guard lk(mu_);
  if (capture_ != cs) return false;
  capture_ = nullptr;
  return true;
}

// ---- StartCapture ----

Result<std::string> Capture::StartCapture() {
  std::lock_guard serial(startMu_);
  const int64_t startedMs = clock_.nowUnixMs();
  const std::string id = captureIDFor(startedMs);
  const std::string profileDir = captureProfileDirFor(startedMs);

  closeLingeringCapture();
  cleanupCaptureProfiles();
  browsers_.CleanProfileLocks(profileDir);

  // From here on a failure leaves the capture browser open under its capture id; the user
  // closes that window by hand.
  auto launched = browsers_.Launch(id, profileDir, {});
  if (!launched) return failWrap("启动采集浏览器失败", launched.error());
  const std::shared_ptr<chrome::Instance> browser = *launched;
  if (auto ready = cdp::WaitForPort(browser->Port, kPortWait); !ready) return fail(ready.error());

  auto pages = sessions::listPagesWithRetry(browser->Port);
  if (!pages) return fail("无法获取页面列表");
  auto page = std::find_if(pages->begin(), pages->end(), [](const cdp::PageInfo& p) { return p.Type == "page"; });
  if (page == pages->end()) return fail("无可用页面");

  // Dial's own errors already read "连接 CDP 失败: <cause>".
  auto dialed = cdp::Dial(Context(), page->WebSocketDebuggerURL);
  if (!dialed) return fail(dialed.error());
  std::shared_ptr<cdp::Client> client = *dialed;
  if (auto enabled = client->Enable(); !enabled) {
    (void)client->Close();
    return fail(enabled.error());
  }
  if (auto watch = client->AddScriptOnNewDocument(inject::CaptureWatchScript(inject::gameOrigin())); !watch) {
    logf("[采集] 注入旁听脚本失败（不影响采集，只是拿不到 QQ 授权信息）: {}", watch.error());
  }
  if (auto navigated = client->SendTimeout("Page.navigate", {{"url", inject::gameEntryURL()}}); !navigated) {
    (void)client->Close();
    return fail(navigated.error());
  }

  auto cs = std::make_shared<CaptureSession>(id, browser->Port, browser->Kind, profileDir, browser->cmd, client);
  {
    std::lock_guard lk(mu_);
    capture_ = cs;
  }
  // The loop needs only the session and the clock; it must not keep the component alive.
  runTask("采集", [clock = needs_.services.clock, cs] { cs->loop(*clock); });
  return id;
}

// Ends the previous capture before a new one begins. Its profile is left for
// cleanupCaptureProfiles, which runs right after.
void Capture::closeLingeringCapture() {
  auto cs = currentCapture();
  if (!cs) return;
  if (browsers_.Get(cs->ID)) {
    logf("[采集] 关闭上一次的采集浏览器 {}", cs->ID);
    (void)browsers_.Stop(cs->ID);
  }
  cs->stop();
  cs->CloseClient();
  releaseCapture(cs);
  tryInstallAllPending();
  // The clean-up must not pull the profile from under a browser that is still exiting.
  (void)chrome::waitProfileReleased(browsers_.ProfilePathIn(cs->Kind, cs->ProfileDir), cs->Browser,
                                   chrome::kProfileReleaseWait);
}

// ---- CaptureStatus ----

nlohmann::ordered_json Capture::CaptureStatus() {
  auto cs = currentCapture();
  if (!cs) return {{"active", false}, {"browser", false}};
  const bool browser = browsers_.Get(cs->ID) != nullptr;
  const CaptureSession::State st = cs->snapshot();
  nlohmann::ordered_json status = {
      {"active", browser && !st.Done}, {"done", st.Done}, {"saved", st.Saved}, {"browser", browser}};
  if (st.Result) {
    status["ok"] = st.Result->OK;
    status["uid"] = st.Result->UID;
    status["name"] = st.Result->Name;
    status["serverId"] = st.Result->ServerID;
    status["scene"] = st.Result->Scene;
  }
  if (!st.Err.empty()) {
    status["ok"] = false;
    status["error"] = st.Err;
  }
  return status;
}

// ---- FinishCapture ----

Result<CaptureResult> Capture::FinishCapture() {
  auto cs = currentCapture();
  if (!cs) return fail("没有进行中的采集");
  auto [result, saved] = cs->withState([](CaptureSession::State& s) { return std::pair(s.Result, s.Saved); });
  if (saved) return fail("这次采集的账号已经保存过了");
  if (!result || !result->OK) return fail("采集未成功，请确认已登录游戏");

  const int64_t now = clock_.nowUnixMs();
  auto markSaved = [&] { cs->withState([](CaptureSession::State& s) { s.Saved = true; }); };
  CaptureResult out;

  if (auto known = accounts_.findByUID(result->UID)) {
    // Only the credential: name, server, avatar and profile stay as the user knows them.
    accounts::Credential credential{result->ServerInfoToken, result->QQAccessToken, result->QQOpenid};
    if (auto r = records_.renewCredential(known->ID, credential, now); !r) return fail(r.error());
    markSaved();
    out.Account = *known;
    out.Updated = true;
    if (needs_.runner->running(known->ID)) {
      out.StartErr = fmt::format("账号「{}」正在运行，授权信息已更新；这个采集窗口可以直接关掉（下次启动使用新凭证）", known->Name);
      logs_.log(known->ID, "采集", "账号已在运行，仅更新授权信息，不接管采集窗口");
    } else if (auto restarted = restartAfterRecapture(*known, cs); !restarted) {
      out.StartErr = fmt::format("授权信息已更新，但自动重启失败：{}", restarted.error());
    } else {
      out.Started = true;
      out.Restarted = true;
    }
    return out;
  }

  account::Account fresh;
  fresh.UID = result->UID;
  fresh.Name = result->Name;
  fresh.Avatar = result->Avatar;
  fresh.ServerID = result->ServerID;
  fresh.ServerInfoToken = result->ServerInfoToken;
  fresh.TokenExpireAt = account::credentialExpiryOf(result->ServerInfoToken);
  fresh.LastLoginAt = now;
  fresh.QQAccessToken = result->QQAccessToken;
  fresh.QQOpenid = result->QQOpenid;
  auto added = records_.addAccount(std::move(fresh));
  if (!added) return fail(added.error());
  markSaved();
  // The store gave the account its id and place.
  out.Account = std::move(*added);
  if (auto adopted = adoptCapture(out.Account, cs); !adopted) {
    out.StartErr = adopted.error().message();
  } else {
    out.Started = true;
  }
  return out;
}

// ---- RecaptureCapture ----

Result<nlohmann::ordered_json> Capture::RecaptureCapture() {
  auto cs = currentCapture();
  if (!cs) return fail("没有进行中的采集，请先点「开始」");
  auto [client, saved] = cs->withState([](CaptureSession::State& s) { return std::pair(s.client, s.Saved); });
  if (saved) return fail("这次采集已经保存过了，点「开始」开一个新的");
  if (!client) return fail("采集浏览器已关闭，无法重新采集");
  auto result = inject::Collect(*client);
  if (!result) return failWrap("采集失败", result.error());
  if (!result->OK) return fail("还没检测到登录，请在浏览器里登录游戏后再试");
  cs->withState([&](CaptureSession::State& s) {
    s.Result = *result;
    s.Err.clear();
    s.Done = true;  // a loop that still runs ends at its next pass
  });
  return nlohmann::ordered_json{{"ok", true},
                                {"uid", result->UID},
                                {"name", result->Name},
                                {"serverId", result->ServerID},
                                {"scene", result->Scene}};
}

// ---- CancelCapture ----

void Capture::CancelCapture() {
  std::shared_ptr<CaptureSession> cs;
  {
    std::lock_guard lk(mu_);
    cs = std::exchange(capture_, nullptr);
  }
  if (!cs) return;
  cs->stop();
  cs->CloseClient();
  (void)browsers_.Stop(cs->ID);
  tryInstallAllPending();
  if (cs->ProfileDir.empty()) return;
  {
    // An account owns this profile now; its install moves it later.
    std::lock_guard lk(mu_);
    if (pending_.contains(cs->ProfileDir)) return;
  }
  removeCaptureProfile(*cs);
}

}  // namespace vn::capture
