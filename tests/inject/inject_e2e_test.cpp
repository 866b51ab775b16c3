// The shipped assets and the auto-login script registered in a real headless Chromium page of
// the stand-in game, exactly as a start registers them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "inject/login_script.h"
#include "inject/page_inject.h"
#include "support/standin_game/game_page.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"

namespace vn::inject {
namespace {

using nlohmann::json;
using standin::GamePage;
using namespace std::chrono_literals;

std::string sourceDir() {
  const char* s = std::getenv("VN_SOURCE_DIR");
  return s ? s : ".";
}

// Collects the text lines a page hands to the console or the task-log binding.
class PageLines {
 public:
  explicit PageLines(cdp::Client& client) {
    client.On("Runtime.consoleAPICalled", [this](std::string_view params) {
      auto p = json::parse(params, nullptr, false);
      if (p.is_discarded() || !p.contains("args") || p["args"].empty()) return;
      const auto& first = p["args"][0];
      if (first.value("type", "") == "string") add(first.value("value", ""));
    });
    client.On("Runtime.bindingCalled", [this](std::string_view params) {
      auto p = json::parse(params, nullptr, false);
      if (!p.is_discarded() && p.value("name", "") == "__vnTaskLog") add("binding:" + p.value("payload", ""));
    });
  }

  bool waitFor(const std::string& line, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class InjectE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.start());
    // The assets come from the source tree's folder, through the explicit paths.
    for (const AssetSpec& a : kAllAssets) {
      ::setenv(std::string(a.envVar).c_str(), (sourceDir() + "/assets/" + std::string(a.fileName)).c_str(), 1);
    }
  }
  void TearDown() override {
    for (const AssetSpec& a : kAllAssets) ::unsetenv(std::string(a.envVar).c_str());
  }

  std::unique_ptr<GamePage> openPage() {
    auto opened = GamePage::open();
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? std::move(*opened) : nullptr;
  }

  // Registers what a start registers and navigates to the game.
  void startAccount(GamePage& page, const std::string& token, const std::string& qqAccess = "",
                    const std::string& qqOpenid = "") {
    auto spec = standin::readToken(token);
    ASSERT_TRUE(spec);
    auto login = InjectLogin(page.client(), {token, spec->serverId, spec->wsUrl, spec->platform, qqAccess, qqOpenid});
    ASSERT_TRUE(login) << login.error().message();
    auto lib = InjectLib(page.client(), data.path());
    ASSERT_TRUE(lib.status) << lib.status.error().message();
    EXPECT_EQ(lib.source.rfind("磁盘 ", 0), 0u) << lib.source;
    auto panel = InjectGamePanel(page.client(), data.path());
    ASSERT_TRUE(panel.status) << panel.status.error().message();
    ASSERT_TRUE(page.client().Navigate(game.entryUrl()));
  }

  standin::StandinGame game;
  testing::ScratchDir data;
};

TEST_F(InjectE2ETest, AutoLoginTakesEachKindOfAccountIntoTheGame) {
  struct Case {
    std::string uid, platform, qqAccess, qqOpenid;
    bool listCode;  // the server-list request carries the QQ authorisation as its code
  } cases[] = {
      {"1001", "webgame", "", "", false},
      {"1002", "appmobile", "", "", false},
      {"1003", "webgameqq", "QQAT-77", "OPENID-77", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    auto page = openPage();
    ASSERT_TRUE(page);
    auto token = game.control().token(c.uid, c.platform, "3");
    ASSERT_TRUE(token);
    startAccount(*page, *token, c.qqAccess, c.qqOpenid);
    std::string scene;
    ASSERT_TRUE(page->waitFor(GamePage::kSceneExpression, "MainScene", 30s, &scene)) << "still in " << scene << ": "
                                                                     << page->eval("document.getElementById('status').textContent");
    auto login = game.control().waitForLogin(c.uid, 5s);
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->token, *token);
    EXPECT_EQ(login->platform, c.platform);
    EXPECT_EQ(login->serverId, "3");
    EXPECT_EQ(login->status, 0);

    auto got = game.control().received(c.uid);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->serverLists.size(), 1u);
    const auto& list = got->serverLists[0];
    EXPECT_TRUE(list.ok) << list.err;
    EXPECT_EQ(list.params.value("platform", ""), c.platform);
    EXPECT_EQ(list.params.contains("code"), c.listCode);
    if (c.listCode) {
      EXPECT_EQ(json::parse(list.params.value("code", "{}")),
                json({{"access_token", c.qqAccess}, {"openid", c.qqOpenid}, {"ret", 0}}));
    }
  }
}

TEST_F(InjectE2ETest, TokenTextArrivesUnchangedInThePage) {
  auto page = openPage();
  ASSERT_TRUE(page);
  const std::string token = "QUJDREVGR0hJSktMTU5PUA</script>&amp;<b>\"'\\\n\r\t\u2028é中";
  ASSERT_TRUE(InjectLogin(page->client(), {token, "1", game.wsUrl("1"), "webgame", "", ""}));
  ASSERT_TRUE(page->client().Navigate(game.entryUrl()));
  ASSERT_TRUE(page->waitFor("String(localStorage.getItem('app_code') !== null)", "true", 10s));
  EXPECT_EQ(page->eval("localStorage.getItem('app_code')"), token);
  EXPECT_EQ(page->eval("JSON.parse(localStorage.getItem('topwar_app_code'))"), token);
  // Once the game is there the script hands the token to it too (its login then fails).
  ASSERT_TRUE(page->waitFor("__require('LoginFlowOptions').LoginFlowArgs.serverInfoToken", token, 10s));
}

TEST_F(InjectE2ETest, ShippedScriptsMeetThePageContract) {
  auto page = openPage();
  ASSERT_TRUE(page);
  PageLines lines(page->client());
  ASSERT_TRUE(game.control().setPlayer("2001", {{"frameIntervalMs", 100}, {"infoDelayMs", 0}}));
  auto token = game.control().token("2001");
  ASSERT_TRUE(token);
  startAccount(*page, *token);
  ASSERT_TRUE(page->waitFor(GamePage::kSceneExpression, "MainScene", 30s));

  // The library is ready and its task table is the one tasks.json lists.
  EXPECT_EQ(page->eval("window.__VN_LIB.ready === true"), "true");
  std::ifstream tasksFile(sourceDir() + "/assets/tasks.json");
  const json tasks = json::parse(tasksFile);
  json ids = json::array();
  for (const auto& t : tasks["tasks"]) ids.push_back(t["id"]);
  EXPECT_EQ(json::parse(page->eval("JSON.stringify(__VN_TASKS.list().map(t => t.id))")), ids);

  // Scenes: the list shape, switching, and an unknown id.
  const json listed = json::parse(page->eval("JSON.stringify(__VN_TASKS.scenes.list())"));
  EXPECT_EQ(listed["available"], true);
  ASSERT_FALSE(listed["scenes"].empty());
  for (const auto& s : listed["scenes"]) {
    EXPECT_TRUE(s["id"].is_string() && s["name"].is_string() && s["onCount"].is_number_integer() &&
                s["settingsCount"].is_number_integer() && s["savedAt"].is_number_integer())
        << s.dump();
  }
  const json applied = json::parse(page->eval("JSON.stringify(__VN_TASKS.scenes.apply('engine'))"));
  EXPECT_EQ(applied["ok"], true);
  EXPECT_EQ(applied["name"], "挂机搜索");
  EXPECT_EQ(applied["opt"], 1);
  const json switched = json::parse(page->eval("JSON.stringify(__VN_TASKS.list().map(t => [t.id, t.on]))"));
  EXPECT_EQ(switched, json::parse(R"([["status-report",false],["keep-alive",true],["duel-army-log",false],["warzone-engine",true]])"));
  EXPECT_EQ(applied["on"], 1) << "keep-alive was off by default";
  EXPECT_EQ(applied["off"], 1) << "status-report was on by default";
  EXPECT_EQ(json::parse(page->eval("JSON.stringify(__VN_TASKS.scenes.list())"))["currentId"], "engine");
  const json unknown = json::parse(page->eval("JSON.stringify(__VN_TASKS.scenes.apply('nope'))"));
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_FALSE(unknown["why"].get<std::string>().empty());

  // Warzone engine side: the page's game connection answers a window query.
  const json can = json::parse(page->eval("__VN_TASKS.warzone.canScan(17)"));
  EXPECT_EQ(can, json({{"ok", true}, {"busy", false}, {"why", ""}}));
  EXPECT_EQ(json::parse(page->eval("__VN_TASKS.warzone.canScan(0)"))["ok"], false);
  const json window = json::parse(page->eval("__VN_TASKS.warzone.queryWindow({k: 17, x: 12, y: 7})"));
  EXPECT_EQ(window["ok"], true);
  EXPECT_EQ(window["k"], 17);
  EXPECT_EQ(window["x"], 12);
  EXPECT_EQ(window["y"], 7);
  EXPECT_TRUE(window["points"].is_array());
  auto got = game.control().received("2001");
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::any_of(got->frames.begin(), got->frames.end(),
                          [](const auto& f) { return f.json.is_object() && f.json.value("k", 0) == 17; }));

  // The panel sees the game connection and opens with F2, closes with a right-click.
  ASSERT_TRUE(page->waitFor("String(__VN_PANEL.connection().state === 'open' && __VN_PANEL.connection().in > 3)", "true"));
  EXPECT_EQ(page->eval("JSON.stringify(__VN_PANEL.connection().byCmd.LOGIN)"), "1");
  page->eval("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'F2'})), 0");
  EXPECT_EQ(page->eval("document.getElementById('vn-panel').style.display"), "block");
  EXPECT_NE(page->eval("document.getElementById('vn-panel').textContent").find("已连接"), std::string::npos);
  page->eval("document.body.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true})), 0");
  EXPECT_EQ(page->eval("document.getElementById('vn-panel').style.display"), "none");

  // Task reports: the console without the binding, the binding once it exists; the panel keeps both.
  page->eval("__VN_LIB.report('via console'), 0");
  EXPECT_TRUE(lines.waitFor("[VN-TASK] via console"));
  ASSERT_TRUE(page->client().SendTimeout("Runtime.addBinding", {{"name", "__vnTaskLog"}}));
  page->eval("__VN_LIB.report('via binding'), 0");
  EXPECT_TRUE(lines.waitFor("binding:[VN-TASK] via binding"));
  const std::string kept = page->eval("JSON.stringify(__VN_PANEL.reports().map(r => r.line))");
  EXPECT_NE(kept.find("[VN-TASK] via console"), std::string::npos);
  EXPECT_NE(kept.find("[VN-TASK] via binding"), std::string::npos);
}

}  // namespace
}  // namespace vn::inject
