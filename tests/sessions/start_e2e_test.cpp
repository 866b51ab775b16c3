// Whole starts and stops with real Chromium against the stand-in game: imported accounts log
// themselves in, visible and headless, with their own login values and browser switches;
// credentials that cannot log in time out; stops at any moment leave no browser behind.
#include <nlohmann/json.hpp>

#include "account/store.h"
#include "cdp/client.h"
#include "inject/login_script.h"
#include "sessions/launch_watch_script.h"
#include "support/standin_game/game_page.h"
#include "support/desktop/standin_fixture.h"

namespace vn::sessions {
namespace {

using accounts::Settings;
using testing::StandinDesktopFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

class StartE2ETest : public StandinDesktopFixture {};

TEST_F(StartE2ETest, ImportedAccountsLogThemselvesInWithTheirOwnValuesAndSwitches) {
  struct Case {
    const char* uid;
    const char* platform;
    const char* qqAccess;
    const char* qqOpenid;
    bool powerSaving;
    const char* modeText;  // nullptr: StartAccount
    bool headless;
  };
  const Case cases[] = {
      {"3001", "webgame", "", "", false, nullptr, false},
      {"3002", "webgameqq", "acc-3002", "oid-3002", false, nullptr, false},
      {"3003", "webgame", "", "", true, "headless", true},
      {"3004", "webgame", "", "", true, "Headless", false},
  };
  const char* kPowerFlags[] = {"--disable-gpu", "--disable-accelerated-2d-canvas", "--enable-low-end-device-mode"};

  std::vector<std::string> ids;
  for (const auto& c : cases) {
    ids.push_back(importAccount(c.uid, c.platform, 0, c.qqAccess, c.qqOpenid));
    if (c.powerSaving) setSettings(ids.back(), [](Settings& s) { s.PowerSaving = true; });
  }
  std::vector<int64_t> importedAt;
  std::vector<std::string> importedToken;
  for (const auto& id : ids) {
    importedAt.push_back(view(id).LastLoginAt);
    importedToken.push_back(view(id).ServerInfoToken);
  }

  log::ScopedCapture cap;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto started = cases[i].modeText ? desk->sessions().StartAccountMode(ids[i], cases[i].modeText) : desk->sessions().StartAccount(ids[i]);
    ASSERT_TRUE(started) << started.error().message();
  }
  std::vector<std::pair<std::string, std::string>> idAndUid;
  for (size_t i = 0; i < ids.size(); ++i) idAndUid.emplace_back(ids[i], cases[i].uid);
  ASSERT_TRUE(bringOnline(idAndUid));
  // The login time is stored just after an account shows online, while the profile refresh
  // may be writing too.
  ASSERT_TRUE(waitUntil([&] {
    auto onDisk = account::NewStore(dir / "accounts.json");
    for (size_t i = 0; onDisk && i < ids.size(); ++i) {
      const int64_t at = view(ids[i]).LastLoginAt;
      if (at <= importedAt[i] || (*onDisk)->Get(ids[i])->LastLoginAt != at) return false;
    }
    return onDisk.has_value();
  }));

  auto stored = account::NewStore(dir / "accounts.json");
  ASSERT_TRUE(stored);
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.uid);
    auto v = view(ids[i]);
    EXPECT_EQ(v.State, InstanceState::Online);
    EXPECT_EQ(v.Scene, "MainScene");
    EXPECT_TRUE(v.LastError.empty());
    EXPECT_GT(v.StartedAt, 0);
    EXPECT_GT(v.LastLoginAt, importedAt[i]);
    EXPECT_EQ((*stored)->Get(ids[i])->LastLoginAt, v.LastLoginAt);
    EXPECT_TRUE(cap->contains(fmt::format("[启动] {} 免登录脚本已注入 (sid=1 platform={})", c.uid, c.platform)));
    EXPECT_TRUE(cap->contains(fmt::format("[启动] {} ✅ 已进入 MainScene", c.uid)));
    EXPECT_TRUE(cap->contains(fmt::format("[WS] {} 收到 ", c.uid)));

    auto seen = game.control().received(c.uid);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->logins.size(), 1u);
    EXPECT_EQ(seen->logins[0].token, importedToken[i]);
    EXPECT_EQ(seen->logins[0].platform, c.platform);
    ASSERT_FALSE(seen->serverLists.empty());
    const json& listParams = seen->serverLists.back().params;
    if (std::string(c.platform) == "webgameqq") {
      ASSERT_TRUE(listParams.contains("code")) << listParams.dump();
      EXPECT_EQ(json::parse(listParams["code"].get<std::string>()),
                json({{"access_token", c.qqAccess}, {"openid", c.qqOpenid}, {"ret", 0}}));
    } else {
      EXPECT_FALSE(listParams.contains("code")) << listParams.dump();
    }

    const std::string args = commandLine(browserPid(ids[i]));
    EXPECT_EQ(args.find(" --headless=new ") != std::string::npos, c.headless) << args;
    for (const char* flag : kPowerFlags) {
      EXPECT_EQ(args.find(std::string(" ") + flag + " ") != std::string::npos, c.powerSaving) << flag << args;
    }
  }

  // A second start of a running account changes nothing.
  const int firstPid = browserPid(ids[0]);
  ASSERT_TRUE(desk->sessions().StartAccount(ids[0]));
  EXPECT_EQ(browserPid(ids[0]), firstPid);
  EXPECT_EQ(stateOf(ids[0]), InstanceState::Online);

  // One browser is killed from outside: the listing says it crashed (its exit tells, not a guess).
  const int closedPid = browserPid(ids[3]);
  ASSERT_TRUE(desk->browsers().Get(ids[3])->Kill());
  ASSERT_TRUE(waitUntil([&] { return stateOf(ids[3]) == InstanceState::Stopped; }));
  EXPECT_EQ(view(ids[3]).LastError, "浏览器崩溃");
  EXPECT_TRUE(waitUntil([&] { return processGone(closedPid); }));

  // Stop all: browsers and log lines in the accounts' display order.
  ASSERT_TRUE(desk->accounts().Reorder({ids[2], ids[0], ids[3], ids[1]}));
  std::vector<int> pids;
  for (const auto& id : ids) pids.push_back(browserPid(id));
  cap->clear();
  desk->sessions().StopAll();
  std::vector<std::string> stopLines;
  for (const auto& line : cap->lines()) {
    if (auto at = line.find("[停止] "); at != std::string::npos) stopLines.push_back(line.substr(at));
  }
  EXPECT_EQ(stopLines, (std::vector<std::string>{"[停止] 3003 已停止", "[停止] 3001 已停止", "[停止] 3004 已停止",
                                                 "[停止] 3002 已停止"}));
  for (int pid : pids) {
    if (pid) EXPECT_TRUE(waitUntil([&] { return processGone(pid); })) << pid;
  }
  for (const auto& id : ids) EXPECT_EQ(stateOf(id), InstanceState::Stopped);
}

TEST_F(StartE2ETest, ExpiredCredentialTimesOutAndAStopDuringTheSceneWaitEndsQuietly) {
  const int64_t monthAgo = standin::unixMillisNow() - 31LL * 24 * 3600 * 1000;
  const std::string stoppedEarly = importAccount("3101", "webgame", monthAgo);
  const std::string timesOut = importAccount("3102", "webgame", monthAgo);
  setSettings(timesOut, [](Settings& s) {
    s.AutoRelogin = true;
    s.ReloginMin = 30;
  });
  ASSERT_FALSE(view(timesOut).TokenOK);
  log::ScopedCapture cap;

  // Stopped while it waits for the scene: the wait ends at once, without a failure.
  ASSERT_TRUE(desk->sessions().StartAccountMode(stoppedEarly, "headless"));
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[启动] 3101 已导航到游戏，等待进入场景..."); }, 45s));
  ASSERT_TRUE(clock->waitForSleepers(2)) << "the link watch and the scene wait";
  const int pid = browserPid(stoppedEarly);
  ASSERT_TRUE(desk->sessions().StopAccount(stoppedEarly));
  // Other components sleep on the same clock (the daily schedule's ticks), but the start's
  // task is the only one: it ends once the scene wait has.
  EXPECT_TRUE(waitForTasks(30s)) << "the scene wait is still sleeping";
  EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
  auto stopped = view(stoppedEarly);
  EXPECT_EQ(stopped.State, InstanceState::Stopped);
  EXPECT_TRUE(stopped.LastError.empty()) << stopped.LastError;
  EXPECT_TRUE(cap->contains("[启动] 3101 凭证无效，跳过免登录"));
  EXPECT_FALSE(cap->contains("[启动] 3101 失败"));

  // Left alone in the loading scene: after 90 s the start gives up.
  ASSERT_TRUE(desk->sessions().StartAccountMode(timesOut, "headless"));
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[启动] 3102 已导航到游戏，等待进入场景..."); }, 45s));
  const auto startedAt = clock->steadyNow();
  ASSERT_TRUE(pumpUntil([&] { return stateOf(timesOut) == InstanceState::Failed; }));
  EXPECT_GE(clock->steadyNow() - startedAt, 90s);

  const std::string reason = "登录超时（90 秒未进入游戏，服务器可能正在维护），请检查凭证或服务器状态";
  // The record turns "failed" first; the browser's stop, the notice and the re-login follow.
  ASSERT_TRUE(waitUntil([&] { return !eventsOf(timesOut).empty() && cap->contains("[重登] 3102 将于 "); }, 60s));
  auto failed = view(timesOut);
  EXPECT_EQ(failed.LastError, reason);
  EXPECT_EQ(failed.Scene, "Launch");
  ASSERT_EQ(eventsOf(timesOut).size(), 1u);
  EXPECT_EQ(eventsOf(timesOut)[0].reason, reason);
  EXPECT_TRUE(cap->contains("[启动] 3102 失败: " + reason + "（已关闭游戏实例）"));
  EXPECT_TRUE(cap->contains("[重登] 3102 将于 ")) << "the re-login timer was consulted";
  EXPECT_EQ(desk->browsers().Get(timesOut), nullptr);
  auto seen = game.control().received("3102");
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->logins.empty());
  EXPECT_TRUE(eventsOf(stoppedEarly).empty());

  // Starting the failed account again replaces its record.
  ASSERT_TRUE(desk->sessions().StartAccountMode(timesOut, "headless"));
  auto restarted = view(timesOut);
  EXPECT_EQ(restarted.State, InstanceState::Starting);
  EXPECT_TRUE(restarted.LastError.empty());
}

TEST_F(StartE2ETest, AQQScanAccountWithoutItsAuthorisationFailsAndItsBrowserIsStopped) {
  auto token = game.control().token("3401", "webgameqq");
  ASSERT_TRUE(token);
  account::Account qq;
  qq.UID = "3401";
  qq.ProfileDir = "3401";
  qq.Name = "扫码号";
  qq.ServerInfoToken = *token;
  auto added = desk->accounts().addAccount(qq);
  ASSERT_TRUE(added);
  const std::string id = added->ID;
  log::ScopedCapture cap;
  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(waitUntil([&] { return stateOf(id) == InstanceState::Failed; }, 45s));
  EXPECT_EQ(view(id).LastError, "该账号是 QQ 扫码登录，但缺 QQ 授权信息，请重新采集一次该账号");
  EXPECT_TRUE(cap->contains("[启动] 3401 浏览器已启动 "));
  EXPECT_TRUE(waitUntil([&] { return browserPid(id) == 0; }, 20s)) << "the failed start's browser is stopped";
  EXPECT_TRUE(eventsOf(id).empty()) << "a failed start is not a closed session";
  EXPECT_FALSE(cap->contains("[重登] 3401"));
}

// A start that the user stopped and started again, and that fails only afterwards, must not
// take the newer start's browser down with it.
TEST_F(StartE2ETest, AReplacedStartThatFailsLaterSparesTheNewerBrowser) {
  const std::string id = importAccount("3201");
  std::mutex mu;
  std::condition_variable cv;
  int navigations = 0;
  bool release = false;
  // Blocking in the observer holds the start that called it. Only the first Navigating step waits;
  // the second start raises the counter to 2 and passes. cv.wait gives up mu while it waits, so
  // the other start and the test can still take it.
  desk->sessions().SetStartObserver([&](const std::string&, Sessions::StartStep step) {
    if (step != Sessions::StartStep::Navigating) return;
    std::unique_lock lk(mu);
    if (++navigations == 1) {
      cv.notify_all();
      cv.wait(lk, [&] { return release; });  // the first start pauses right before navigating
    }
  });
  log::ScopedCapture cap;

  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  {
    std::unique_lock lk(mu);
    // From here the first start is held with its browser running, so the process id read next
    // belongs to the first browser.
    ASSERT_TRUE(cv.wait_for(lk, 45s, [&] { return navigations == 1; }));
  }
  const int firstPid = browserPid(id);
  ASSERT_NE(firstPid, 0);
  // The stop has to return while the first start is still held in the observer; that start fails
  // only after the release below.
  ASSERT_TRUE(desk->sessions().StopAccount(id));
  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(bringOnline(id, "3201"));
  const int secondPid = browserPid(id);
  ASSERT_NE(secondPid, firstPid);

  {
    // Set under mu, so that the held start cannot read the old value and then miss the
    // notification.
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[启动] 3201 失败: 导航失败: "); }));
  // Lets the failed start finish its clean-up first; checked any earlier, a second browser about
  // to be stopped by mistake would still look alive.
  ASSERT_TRUE(waitForTasks(30s));

  EXPECT_EQ(browserPid(id), secondPid);
  EXPECT_FALSE(processGone(secondPid));
  EXPECT_EQ(stateOf(id), InstanceState::Online);
  auto connected = game.control().connected();
  ASSERT_TRUE(connected);
  EXPECT_NE(std::find(connected->begin(), connected->end(), "3201"), connected->end());
  EXPECT_TRUE(processGone(firstPid));
}

TEST_F(StartE2ETest, LaunchWatchScriptReportsTheSceneTheGameEnters) {
  // This test drives a page itself, without the sessions component, so what it sees comes from the
  // scripts and the game alone.
  auto page = standin::GamePage::open();
  ASSERT_TRUE(page) << page.error().message();
  std::mutex mu;
  std::vector<std::string> lines;
  (*page)->client().On("Runtime.consoleAPICalled", [&](std::string_view params) {
    // Parsing is told not to throw: malformed params give a discarded value, which the next check
    // skips together with calls whose first argument is missing or not a string.
    auto p = json::parse(params, nullptr, false);
    if (p.is_discarded() || !p.contains("args") || p["args"].empty() || !p["args"][0].contains("value")) return;
    if (!p["args"][0]["value"].is_string()) return;
    std::lock_guard lk(mu);
    lines.push_back(p["args"][0]["value"].get<std::string>());
  });
  auto token = game.control().token("3301");
  ASSERT_TRUE(token);
  auto info = standin::readToken(*token);
  ASSERT_TRUE(info);
  // Must come before Navigate, because such a script runs only in documents created after it was
  // registered.
  ASSERT_TRUE((*page)->client().AddScriptOnNewDocument(launchWatchScript()));
  ASSERT_TRUE(inject::InjectLogin((*page)->client(), {*token, info->serverId, info->wsUrl, info->platform, "", ""}));
  ASSERT_TRUE((*page)->client().Navigate(game.entryUrl()));

  auto count = [&](const std::string& text) {
    std::lock_guard lk(mu);
    return std::count(lines.begin(), lines.end(), text);
  };
  // The poll wants exactly one such line, so a scene reported twice does not count as a pass.
  EXPECT_TRUE(waitUntil([&] { return count("[VN-LOGIN] 已进入 MainScene") == 1; }));
}

}  // namespace
}  // namespace vn::sessions
