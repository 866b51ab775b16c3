// The stand-in game's page in a real headless Chromium, logged in by hand as a person would
// (the login form, or QQ): what the page holds afterwards is what the capture reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/standin_game/game_page_test.h"
#include "support/standin_game/token.h"

namespace vn::standin {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Each test drives the page by hand: it opens the game, fills the form, waits for a scene, then
// compares JavaScript state read with page->eval with what game.control() recorded for the same
// uid. Expected values are strings, because the expressions convert numbers with String() or whole
// structures with JSON.stringify.
class StandinPageTest : public GamePageTest {
 protected:
  // Returns void because the ASSERT macros leave a function with a bare return. It waits for the
  // Launch scene so that the tests type into the form only after the page has got that far.
  void navigateToGame() {
    ASSERT_TRUE(page->client().Navigate(game.entryUrl()));
    ASSERT_TRUE(page->waitFor(GamePage::kSceneExpression, "Launch"));
  }

  // Ignores whether waitFor succeeded and hands back the last scene it saw, so a failing ASSERT_EQ
  // prints where the page got stuck instead of a plain false.
  std::string waitForScene(const std::string& name) {
    std::string last;
    page->waitFor(GamePage::kSceneExpression, name, 20s, &last);
    return last;
  }
};

TEST_F(StandinPageTest, LoginFormLeavesCredentialIdentityAndLatePlayerInfo) {
  // The 1500 ms delay opens a gap between reaching MainScene and the arrival of the player info;
  // the placeholder checks below have to run inside it.
  ASSERT_TRUE(game.control().setPlayer("4321", {{"name", "钢铁洪流"}, {"infoDelayMs", 1500}}));
  navigateToGame();
  ASSERT_TRUE(page->type("login-uid", "4321"));
  ASSERT_TRUE(page->type("login-server", "2"));
  ASSERT_TRUE(page->click("login-btn"));
  ASSERT_EQ(waitForScene("MainScene"), "MainScene");

  // Before the player info arrives the game shows placeholders only.
  EXPECT_EQ(page->eval("__require('DataCenter').DATA.UserData.Name"), "0");
  EXPECT_EQ(page->eval("String(__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo.username || '')"), "");

  // The token the login flow holds is the reference for the two localStorage copies below, and its
  // decoded fields must repeat the uid and server typed into the form.
  const std::string token = page->eval("__require('LoginFlowOptions').LoginFlowArgs.serverInfoToken");
  auto spec = readToken(token);
  ASSERT_TRUE(spec) << token;
  EXPECT_EQ(spec->uid, "4321");
  EXPECT_EQ(spec->serverId, "2");
  EXPECT_EQ(page->eval("localStorage.getItem('app_code')"), token);
  // This copy is stored as JSON, with quotes around it, so it goes through JSON.parse first;
  // app_code holds the bare string.
  EXPECT_EQ(page->eval("JSON.parse(localStorage.getItem('topwar_app_code'))"), token);
  EXPECT_EQ(page->eval("String(__require('GlobalData').GLOBAL.uid)"), "4321");
  EXPECT_EQ(page->eval("String(__require('GlobalData').GLOBAL.serverId)"), "2");
  EXPECT_EQ(page->eval("__require('GlobalData').GLOBAL.ResourceUrl"), game.origin() + "/webgame/res/");

  // From here on the late info is awaited: the name turning up in playerInfo is the signal that
  // the remaining fields can be read.
  ASSERT_TRUE(page->waitFor("__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo.username || ''", "钢铁洪流"));
  EXPECT_EQ(page->eval("__require('DataCenter').DATA.UserData.Name"), "钢铁洪流");
  EXPECT_EQ(page->eval("__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo._data.avatarurl"),
            "hero_icon308_global");

  auto got = game.control().received("4321");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->logins.size(), 1u);
  EXPECT_EQ(got->logins[0].platform, "webgame");
  ASSERT_EQ(got->serverLists.size(), 1u);
  EXPECT_TRUE(got->serverLists[0].ok) << got->serverLists[0].err;
}

TEST_F(StandinPageTest, NamelessPlayerNeverGetsAName) {
  // A zero delay, since this test has no interest in the time before the info arrives.
  ASSERT_TRUE(game.control().setPlayer("55", {{"nameless", true}, {"infoDelayMs", 0}, {"avatar", "url"}}));
  navigateToGame();
  ASSERT_TRUE(page->type("login-uid", "55"));
  ASSERT_TRUE(page->click("login-btn"));
  ASSERT_EQ(waitForScene("MainScene"), "MainScene");
  // With no name to wait for, the presence of _data shows that the info has come. Without this
  // wait the empty names below could just as well be the state before it.
  ASSERT_TRUE(page->waitFor("String(!!__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo._data)", "true"));
  EXPECT_EQ(page->eval("JSON.stringify([__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo.username,"
                       "__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo.nickname,"
                       "__require('DataCenter').DATA.UserData.Name])"),
            R"(["","","0"])");
  EXPECT_EQ(page->eval("__require('DataCenter').DATA.UserData.PlayerInfoData.playerInfo.avatarurl"),
            game.origin() + "/webgame/avatar/55.png");
}

TEST_F(StandinPageTest, QQLoginPostsTheGrantToTheWindowAndLogsInAsWebgameQQ) {
  // What a listener registered before the page sees.
  ASSERT_TRUE(page->client().AddScriptOnNewDocument(
      "window.addEventListener('message', e => { if (e.data && e.data.accessToken && e.data.openId) "
      "window.__seenGrant = {accessToken: e.data.accessToken, openId: e.data.openId}; });"));
  navigateToGame();
  ASSERT_TRUE(page->type("login-uid", "660"));
  ASSERT_TRUE(page->click("qq-login-btn"));
  ASSERT_EQ(waitForScene("MainScene"), "MainScene");

  // The fallback to null keeps the text parseable when no message was seen; the is_object check
  // then fails the test.
  const json grant = json::parse(page->eval("JSON.stringify(window.__seenGrant || null)"));
  ASSERT_TRUE(grant.is_object());
  auto got = game.control().received("660");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->logins.size(), 1u);
  EXPECT_EQ(got->logins[0].platform, "webgameqq");
  ASSERT_EQ(got->serverLists.size(), 1u);
  // The code parameter is JSON text inside a parameter, hence the second parse. The same grant
  // appears there under other keys: access_token for accessToken, openid for openId.
  const json code = json::parse(got->serverLists[0].params.value("code", "null"));
  EXPECT_EQ(code["access_token"], grant["accessToken"]);
  EXPECT_EQ(code["openid"], grant["openId"]);
}

}  // namespace
}  // namespace vn::standin
