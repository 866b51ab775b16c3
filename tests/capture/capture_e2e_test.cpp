// Adding accounts by capture with real Chromium against the stand-in game: a person logs in
// in the capture window; the account is saved and the window taken over in place (or, for a
// known account, only the credential renewed); capture profiles are cleaned up or become the
// account's own profile once their browser is gone.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "chrome/manager.h"
#include "capture/capture.h"
#include "support/desktop/sessions_test_access.h"
#include "support/desktop/standin_fixture.h"
#include "support/standin_game/commands.h"
#include "support/standin_game/game_page.h"
#include "wsmon/monitor.h"

namespace vn::capture {

namespace {

namespace fs = std::filesystem;
using desktop::AccountView;
using sessions::InstanceState;
using sessions::SessionsTestAccess;
using testing::StandinDesktopFixture;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using standin::GamePage;
using namespace std::chrono_literals;

constexpr int64_t kThirtyDaysMs = 2'592'000'000;
constexpr const char* kSceneExpr = "(window.cc && cc.director.getScene() && cc.director.getScene().name) || ''";

std::string joinedLines(const log::ScopedCapture& cap) {
  std::string all;
  for (const auto& l : cap->lines()) all += l + "\n";
  return all;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class CaptureE2ETest : public StandinDesktopFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the capture browser has a window: run under xvfb-run";
    StandinDesktopFixture::SetUp();
  }
  void TearDown() override {
    if (desk) desk->capture().CancelCapture();
    StandinDesktopFixture::TearDown();
  }

  // Starts a capture and connects to its page the way a person sits in front of it: the game
  // shows its login.
  std::unique_ptr<GamePage> startCapture(std::string& captureId) {
    auto id = desk->capture().StartCapture();
    EXPECT_TRUE(id) << id.error().message();
    if (!id) return nullptr;
    captureId = *id;
    auto browser = desk->browsers().Get(captureId);
    EXPECT_TRUE(browser);
    if (!browser) return nullptr;
    auto page = GamePage::attach(browser->Port);
    EXPECT_TRUE(page) << page.error().message();
    if (!page) return nullptr;
    EXPECT_TRUE((*page)->waitFor(kSceneExpr, "Launch"));
    return std::move(*page);
  }

  static void logIn(GamePage& page, const std::string& uid, const std::string& server) {
    ASSERT_TRUE(page.type("login-uid", uid));
    ASSERT_TRUE(page.type("login-server", server));
    ASSERT_TRUE(page.click("login-btn"));
  }

  // Moves time on (the capture loop looks every 3 s) until the capture has finished looking.
  ojson statusOnceDone(TimeSource::duration step = 2s) {
    ojson status;
    EXPECT_TRUE(pumpUntil(
        [&] {
          status = desk->capture().CaptureStatus();
          return status.value("done", false);
        },
        20s, step))
        << status.dump();
    return status;
  }

  fs::path root() { return desk->browsers().ProfileRootFor(desk->BrowserKind()); }

  size_t loginsOf(const std::string& uid) {
    auto seen = game.control().received(uid);
    EXPECT_TRUE(seen);
    return seen ? seen->logins.size() : 0;
  }

  static const ojson kNoCapture;
};

const ojson CaptureE2ETest::kNoCapture = {{"active", false}, {"browser", false}};

TEST_F(CaptureE2ETest, ANewAccountTakesOverTheCaptureWindowAndThenItsProfile) {
  const std::string uid = "880001";
  ASSERT_TRUE(game.control().setPlayer(uid, {{"name", "钢铁洪流"}}));
  std::string captureId;
  auto page = startCapture(captureId);
  ASSERT_TRUE(page);
  auto capture = desk->browsers().Get(captureId);
  ASSERT_TRUE(capture);
  const std::string captureDir = capture->ProfileDir;
  EXPECT_EQ(captureDir, "_capture-" + captureId.substr(std::string("capture-").size()));
  EXPECT_EQ(desk->capture().CaptureStatus(), (ojson{{"active", true}, {"done", false}, {"saved", false}, {"browser", true}}));

  logIn(*page, uid, "2");
  EXPECT_EQ(statusOnceDone(), (ojson{{"active", false},
                                     {"done", true},
                                     {"saved", false},
                                     {"browser", true},
                                     {"ok", true},
                                     {"uid", uid},
                                     {"name", "钢铁洪流"},
                                     {"serverId", "2"},
                                     {"scene", "MainScene"}}));

  std::ofstream(root() / captureDir / "vn-test-marker") << "logged in by hand";
  log::ScopedCapture cap;
  auto finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_FALSE(finished->Updated);
  EXPECT_TRUE(finished->Started);
  EXPECT_FALSE(finished->Restarted);
  EXPECT_EQ(finished->StartErr, "");
  const account::Account& acc = finished->Account;
  EXPECT_EQ(acc.ProfileDir, uid);
  EXPECT_EQ(acc.UID, uid);
  EXPECT_EQ(acc.Name, "钢铁洪流");
  EXPECT_EQ(acc.ServerID, "2");
  EXPECT_EQ(acc.Avatar, game.origin() + "/webgame/res/DynRes/images/headpic/hero_icon308_global.png");
  auto token = standin::readToken(acc.ServerInfoToken);
  ASSERT_TRUE(token) << acc.ServerInfoToken;
  EXPECT_EQ(token->uid, uid);
  EXPECT_EQ(acc.TokenExpireAt, token->createAtMs + kThirtyDaysMs);

  // Running at once, in the capture's own window, without logging in a second time.
  auto v = view(acc.ID);
  EXPECT_EQ(v.State, InstanceState::Online);
  EXPECT_EQ(v.Port, capture->Port);
  EXPECT_EQ(v.Scene, "MainScene");
  EXPECT_EQ(desk->capture().CaptureStatus(), kNoCapture);
  EXPECT_EQ(desk->browsers().Get(acc.ID), capture);
  EXPECT_EQ(desk->browsers().Get(captureId), nullptr);
  EXPECT_TRUE(cap->contains("[采集] 880001 ✅ 采集窗口已原地接管为运行实例（MainScene）")) << joinedLines(cap);
  // The window's loaded document has the desktop environment already, not only its next one.
  auto env = desk->pageBridge().LibEval(acc.ID, "window.__VN_DESKTOP && window.__VN_DESKTOP.key");
  ASSERT_TRUE(env) << env.error().message();
  EXPECT_EQ(json::parse(*env), (json{{"ok", true}, {"value", desk->intelGateway().Key()}}));
  // The account's history begins with the adopted window, which is online.
  auto history = [&] {
    const int64_t now = desk->health().clock().nowUnixMs();
    std::vector<health::EventType> types;
    for (const auto& e : desk->health().events(acc.ID, now - 3'600'000, now + 60'000)) types.push_back(e.type);
    return types;
  };
  EXPECT_TRUE(waitUntil([&] { return history().size() >= 2; }));
  EXPECT_EQ(history(), (std::vector{health::EventType::CaptureAdopted, health::EventType::Online}));
  auto pending = desk->capture().pendingInstalls();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].SrcProfileDir, captureDir);
  EXPECT_EQ(pending[0].DstProfileDir, uid);
  EXPECT_EQ(pending[0].AccountID, acc.ID);
  auto rt = SessionsTestAccess::runtimeOf(desk->sessions(), acc.ID);
  ASSERT_TRUE(rt && rt->monitor);
  ASSERT_TRUE(waitUntil([&] { return rt->monitor->Total() > 0; }));
  EXPECT_EQ(loginsOf(uid), 1u);
  // While the instance runs on it, the capture profile stays where it is.
  desk->capture().tryInstallAllPending();
  EXPECT_TRUE(fs::exists(root() / captureDir));

  // The session watch is on: a kick-out closes the instance, and that stop installs the
  // capture profile as the account's own.
  ASSERT_TRUE(game.control().kickOut(uid, {{"data", "public903"}}));
  ASSERT_TRUE(waitUntil([&] { return !eventsOf(acc.ID).empty(); }));
  ASSERT_TRUE(waitUntil([&] { return desk->capture().pendingInstalls().empty(); }, 30s));
  EXPECT_EQ(stateOf(acc.ID), InstanceState::Stopped);
  EXPECT_TRUE(processGone(capture->PID));
  EXPECT_FALSE(fs::exists(root() / captureDir));
  EXPECT_EQ(readFile(root() / uid / "vn-test-marker"), "logged in by hand");

  // The next start runs on that profile.
  const int64_t since = standin::unixMillisNow();
  ASSERT_TRUE(desk->sessions().StartAccountMode(acc.ID, "headless"));
  ASSERT_TRUE(bringOnline(acc.ID, uid, since));
  auto again = desk->browsers().Get(acc.ID);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ProfileDir, uid);
  EXPECT_NE(commandLine(again->PID).find(" --user-data-dir=" + (root() / uid).string() + " "), std::string::npos);
  EXPECT_EQ(readFile(root() / uid / "vn-test-marker"), "logged in by hand");
  EXPECT_EQ(loginsOf(uid), 2u);
}

TEST_F(CaptureE2ETest, AKnownAccountThatIsNotRunningGetsOnlyTheCredentialAndRestarts) {
  const std::string uid = "880002";
  const std::string id = importAccount(uid, "webgame", standin::unixMillisNow() - 10 * 86'400'000LL);
  ASSERT_TRUE(desk->accounts().Rename(id, "老名字"));
  const AccountView before = view(id);
  ASSERT_TRUE(game.control().setPlayer(uid, {{"name", "新名字"}}));

  std::string captureId;
  auto page = startCapture(captureId);
  ASSERT_TRUE(page);
  const std::string captureDir = desk->browsers().Get(captureId)->ProfileDir;
  logIn(*page, uid, "2");
  ASSERT_EQ(statusOnceDone().value("ok", false), true);

  const int64_t since = standin::unixMillisNow();
  auto finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_TRUE(finished->Updated);
  EXPECT_TRUE(finished->Started);
  EXPECT_TRUE(finished->Restarted);
  EXPECT_EQ(finished->StartErr, "");
  EXPECT_EQ(finished->Account.ID, id);

  // Only the credential fields changed.
  const AccountView after = view(id);
  EXPECT_EQ(after.Name, "老名字");
  EXPECT_EQ(after.ServerID, before.ServerID);
  EXPECT_EQ(after.ProfileDir, before.ProfileDir);
  EXPECT_EQ(after.Avatar, before.Avatar);
  EXPECT_EQ(after.Order, before.Order);
  auto token = standin::readToken(after.ServerInfoToken);
  ASSERT_TRUE(token);
  EXPECT_NE(after.ServerInfoToken, before.ServerInfoToken);
  EXPECT_EQ(token->serverId, "2");
  EXPECT_EQ(after.TokenExpireAt, token->createAtMs + kThirtyDaysMs);
  EXPECT_GT(after.LastLoginAt, before.LastLoginAt);

  // The capture is closed and gone; the account starts the ordinary way, with the new token.
  EXPECT_EQ(desk->capture().CaptureStatus(), kNoCapture);
  EXPECT_EQ(desk->browsers().Get(captureId), nullptr);
  EXPECT_FALSE(fs::exists(root() / captureDir));
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());
  ASSERT_TRUE(bringOnline(id, uid, since));
  auto login = game.control().waitForLogin(uid, 1s, [&](const standin::LoginRecord& r) { return r.at >= since; });
  ASSERT_TRUE(login);
  EXPECT_EQ(login->token, after.ServerInfoToken);

  // In the account's history: the new credential, then the start the capture asked for.
  auto story = [&] {
    std::vector<std::string> lines;
    const int64_t now = desk->health().clock().nowUnixMs();
    for (const auto& e : desk->health().events(id, now - 3'600'000, now + 60'000)) {
      lines.push_back(std::string(health::eventTypeName(e.type)) + (e.origin.empty() ? "" : " " + e.origin));
    }
    return lines;
  };
  EXPECT_TRUE(waitUntil([&] { return story().size() >= 3; }));
  // (The profile refresh after the start may renew the credential once more later.)
  auto begun = story();
  begun.resize(3);
  EXPECT_EQ(begun, (std::vector<std::string>{"credential-renewed", "start capture", "online"}));
}

TEST_F(CaptureE2ETest, AKnownAccountThatIsOnlineKeepsItsInstanceAndTheCaptureWindowStays) {
  const std::string uid = "880003";
  const std::string id = importAccount(uid);
  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(bringOnline(id, uid));
  const int runningPid = browserPid(id);

  std::string captureId;
  auto page = startCapture(captureId);
  ASSERT_TRUE(page);
  logIn(*page, uid, "1");
  ASSERT_EQ(statusOnceDone().value("ok", false), true);

  log::ScopedCapture cap;
  // Whatever the profile refresh has made of the imported name by now, the answer names it.
  const std::string name = view(id).Name;
  auto finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_TRUE(finished->Updated);
  EXPECT_FALSE(finished->Started);
  EXPECT_FALSE(finished->Restarted);
  EXPECT_EQ(finished->StartErr, "账号「" + name + "」正在运行，授权信息已更新；这个采集窗口可以直接关掉（下次启动使用新凭证）");
  EXPECT_TRUE(cap->contains("[采集] 880003 账号已在运行，仅更新授权信息，不接管采集窗口"));
  EXPECT_EQ(stateOf(id), InstanceState::Online);
  EXPECT_EQ(browserPid(id), runningPid);
  const ojson status = desk->capture().CaptureStatus();
  EXPECT_EQ(status.value("browser", false), true);
  EXPECT_EQ(status.value("saved", false), true);
  EXPECT_NE(desk->browsers().Get(captureId), nullptr);

  auto twice = desk->capture().FinishCapture();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "这次采集的账号已经保存过了");
  auto recollect = desk->capture().RecaptureCapture();
  ASSERT_FALSE(recollect);
  EXPECT_EQ(recollect.error().message(), "这次采集已经保存过了，点「开始」开一个新的");
}

TEST_F(CaptureE2ETest, ANewCaptureClosesThePreviousOneAndCleansOnlyCaptureProfilesNobodyNeeds) {
  const fs::path chromeRoot = desk->browsers().ProfileRootFor("chrome");
  const fs::path edgeRoot = desk->browsers().ProfileRootFor("edge");
  for (const char* name : {"_capture", "_capture-17", "_capture-", "_capture-1a", "_capture-555"}) {
    fs::create_directories(chromeRoot / name);
  }
  for (const char* name : {"_capture-18", "_capture-x"}) fs::create_directories(edgeRoot / name);
  std::ofstream(chromeRoot / "_capture-19") << "a file, not a profile";
  std::ofstream(chromeRoot / "_capture-555" / "vn-test-marker") << "waiting for its account";
  desk->capture().addPending({.Kind = "chrome", .SrcProfileDir = "_capture-555", .DstProfileDir = "880555", .AccountID = "x"});

  log::ScopedCapture cap;
  std::string first;
  auto firstPage = startCapture(first);
  ASSERT_TRUE(firstPage);
  for (const fs::path& gone : {chromeRoot / "_capture", chromeRoot / "_capture-17", edgeRoot / "_capture-18"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  for (const fs::path& kept : {chromeRoot / "_capture-", chromeRoot / "_capture-1a", chromeRoot / "_capture-555",
                               edgeRoot / "_capture-x", chromeRoot / "_capture-19"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
  EXPECT_TRUE(cap->contains("[采集] 已清理临时 profile chrome/_capture-17"));
  EXPECT_TRUE(cap->contains("[采集] 已清理临时 profile edge/_capture-18"));
  auto firstBrowser = desk->browsers().Get(first);
  ASSERT_TRUE(firstBrowser);
  firstPage.reset();

  clock->advance(1s);  // a person needs a moment for the second click
  std::string second;
  auto secondPage = startCapture(second);
  ASSERT_TRUE(secondPage);
  EXPECT_NE(second, first);
  EXPECT_TRUE(cap->contains("[采集] 关闭上一次的采集浏览器 " + first));
  EXPECT_EQ(desk->browsers().Get(first), nullptr);
  EXPECT_TRUE(waitUntil([&] { return processGone(firstBrowser->PID); }));
  EXPECT_FALSE(fs::exists(root() / firstBrowser->ProfileDir));
  // Closing the previous capture is a trigger of the pending installs too.
  EXPECT_EQ(readFile(chromeRoot / "880555" / "vn-test-marker"), "waiting for its account");
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());

  // Cancelling stops the browser and removes its profile; a second cancel has nothing to do.
  auto secondBrowser = desk->browsers().Get(second);
  ASSERT_TRUE(secondBrowser);
  secondPage.reset();
  desk->capture().CancelCapture();
  EXPECT_EQ(desk->capture().CaptureStatus(), kNoCapture);
  EXPECT_EQ(desk->browsers().Get(second), nullptr);
  EXPECT_TRUE(processGone(secondBrowser->PID));
  EXPECT_FALSE(fs::exists(root() / secondBrowser->ProfileDir));
  cap->clear();
  desk->capture().CancelCapture();
  EXPECT_TRUE(cap->lines().empty()) << joinedLines(cap);
}

TEST_F(CaptureE2ETest, ANameThatNeverLoadsTimesOutNamingTheUidAndARecaptureSavesIt) {
  const std::string uid = "880005";
  ASSERT_TRUE(game.control().setPlayer(uid, {{"nameless", true}, {"infoDelayMs", 0}}));
  std::string captureId;
  auto page = startCapture(captureId);
  ASSERT_TRUE(page);
  logIn(*page, uid, "1");
  ASSERT_TRUE(page->waitFor("String(!!__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo._data)", "true"));

  const ojson status = statusOnceDone(30s);
  EXPECT_EQ(status, (ojson{{"active", false},
                           {"done", true},
                           {"saved", false},
                           {"browser", true},
                           {"ok", false},
                           {"error", "采集超时：登录上了但角色名一直没读出来（uid 880005），点「重新采集」再试"}}));
  auto early = desk->capture().FinishCapture();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "采集未成功，请确认已登录游戏");
  auto stillNameless = desk->capture().RecaptureCapture();
  ASSERT_FALSE(stillNameless);
  EXPECT_EQ(stillNameless.error().message(), "还没检测到登录，请在浏览器里登录游戏后再试");

  // The player info shows up at last.
  ASSERT_TRUE(game.control().push(uid, standin::cmd::kPlayerInfo,
                                  {{"uid", uid}, {"username", "迟到的名字"}, {"nickname", "迟到的名字"},
                                   {"avatarurl", "https://img.example/late.png"}, {"level", 23}}));
  ASSERT_TRUE(page->waitFor("__require('DataCenter').DATA.UserData.Name", "迟到的名字"));
  auto recaptured = desk->capture().RecaptureCapture();
  ASSERT_TRUE(recaptured) << recaptured.error().message();
  EXPECT_EQ(*recaptured,
            (ojson{{"ok", true}, {"uid", uid}, {"name", "迟到的名字"}, {"serverId", "1"}, {"scene", "MainScene"}}));
  const ojson after = desk->capture().CaptureStatus();
  EXPECT_EQ(after.value("ok", false), true);
  EXPECT_FALSE(after.contains("error")) << after.dump();

  auto finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(finished->Account.Name, "迟到的名字");
  EXPECT_EQ(finished->Account.Avatar, "https://img.example/late.png");
  EXPECT_TRUE(finished->Started) << finished->StartErr;
  EXPECT_EQ(view(finished->Account.ID).State, InstanceState::Online);
}

TEST_F(CaptureE2ETest, AQQGrantCountsOnlyFromATrustedSender) {
  // The stand-in's QQ pop-up on the game's own origin: the grant is captured and the window
  // taken over.
  const std::string trusted = "880007";
  std::string captureId;
  auto page = startCapture(captureId);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->type("login-uid", trusted));
  ASSERT_TRUE(page->click("qq-login-btn"));
  ASSERT_EQ(statusOnceDone().value("ok", false), true);
  auto finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_TRUE(finished->Started) << finished->StartErr;
  EXPECT_TRUE(finished->Account.QQAccessToken.starts_with("QQAT880007x")) << finished->Account.QQAccessToken;
  EXPECT_EQ(finished->Account.QQOpenid, "OPENID880007ABCDEF");
  EXPECT_EQ(standin::readToken(finished->Account.ServerInfoToken)->platform, "webgameqq");

  // The same pop-up served from another origin: the game logs in, but the grant is not
  // believed, so the account is saved without it and cannot run in place.
  const std::string untrusted = "880006";
  page = startCapture(captureId);
  ASSERT_TRUE(page);
  const std::string captureDir = desk->browsers().Get(captureId)->ProfileDir;
  ASSERT_TRUE(page->type("login-uid", untrusted));
  ASSERT_EQ(page->eval("(() => { document.getElementById('qq-frame').src = " +
                       json("http://localhost:" + std::to_string(game.port()) + "/webgame/qq-auth.html?uid=" + untrusted)
                           .dump() +
                       "; return 'ok'; })()"),
            "ok");
  ASSERT_EQ(statusOnceDone().value("ok", false), true);
  finished = desk->capture().FinishCapture();
  ASSERT_TRUE(finished) << finished.error().message();
  EXPECT_FALSE(finished->Started);
  EXPECT_EQ(finished->StartErr, "账号已保存，但这是 QQ 扫码账号且缺 QQ 授权信息，请重新采集一次");
  EXPECT_EQ(finished->Account.QQAccessToken, "");
  EXPECT_EQ(view(finished->Account.ID).State, InstanceState::Stopped);
  EXPECT_EQ(desk->capture().CaptureStatus().value("browser", false), true);

  // Cancelling ends the window; the profile belongs to the saved account now and moves there
  // instead of being removed.
  std::ofstream(root() / captureDir / "vn-test-marker") << "qq login state";
  page.reset();
  desk->capture().CancelCapture();
  EXPECT_EQ(desk->browsers().Get(captureId), nullptr);
  for (const auto& p : desk->capture().pendingInstalls()) EXPECT_NE(p.SrcProfileDir, captureDir);
  EXPECT_FALSE(fs::exists(root() / captureDir));
  EXPECT_EQ(readFile(root() / untrusted / "vn-test-marker"), "qq login state");
}

}  // namespace
}  // namespace vn::capture
