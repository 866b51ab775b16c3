// The page bridge against an account running in real Chromium on the stand-in game, with the
// program's own operations library loaded: library calls and their answers, readiness, frame
// queries, and the desktop environment every document of the page receives.
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "cdp/client.h"
#include "pagebridge/desktop_env.h"
#include "pagebridge/page_bridge.h"
#include "pagebridge/page_scripts.h"
#include "support/desktop/standin_fixture.h"

namespace vn::pagebridge {
namespace {

using testing::StandinDesktopFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

class PageBridgeE2ETest : public StandinDesktopFixture {
 protected:
  void SetUp() override {
    StandinDesktopFixture::SetUp();
    if (HasFatalFailure()) return;
    id = importAccount(kUid);
    ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
    ASSERT_TRUE(bringOnline(id, kUid));
  }

  PageBridge& bridge() { return desk->pageBridge(); }
  // The answer of a library call, parsed.
  json libEval(const std::string& expression) {
    auto text = bridge().LibEval(id, expression);
    EXPECT_TRUE(text) << expression << ": " << text.error().message();
    return text ? json::parse(*text, nullptr, false) : json();
  }
  // Straight through the account's DevTools client, past the bridge.
  void evaluateInPage(const std::string& script) {
    auto client = desk->sessions().pageOf(id).client;
    ASSERT_TRUE(client);
    auto done = client->EvaluateString(script);
    ASSERT_TRUE(done) << done.error().message();
  }
  bool pageSays(const std::string& condition) {
    auto client = desk->sessions().pageOf(id).client;
    return client && client->EvaluateBool(condition).value_or(false);
  }

  static constexpr const char* kUid = "5101";
  std::string id;
};

TEST_F(PageBridgeE2ETest, LibraryCallsAnswerWithTheirValueOrWhyNot) {
  struct Case {
    const char* expression;
    const char* answer;
  };
  const Case cases[] = {
      {"window.__VN_LIB.ping()", R"({"ok":true,"value":"pong"})"},
      {"window.__VN_LIB.player().uid", R"({"ok":true,"value":"5101"})"},
      {"new Promise((r) => setTimeout(() => r(5), 50))", R"({"ok":true,"value":5})"},
      {"Promise.reject(new Error('拒绝了'))", R"({"ok":false,"error":"拒绝了"})"},
      {"Promise.reject('plain')", R"({"ok":false,"error":"plain"})"},
      {"window.__VN_LIB.noSuchCall()", R"({"ok":false,"error":"window.__VN_LIB.noSuchCall is not a function"})"},
      {"(() => { throw 7; })()", R"({"ok":false,"error":"7"})"},
      {"undefined", R"({"ok":true,"value":null})"},
      {"{a: [1, 'two']}", R"({"ok":true,"value":{"a":[1,"two"]}})"},
      // A line comment at the end does not swallow the rest of the call.
      {"42 // the answer", R"({"ok":true,"value":42})"},
  };
  for (const auto& c : cases) EXPECT_EQ(libEval(c.expression), json::parse(c.answer)) << c.expression;

  // A parse error breaks the whole script, guard and all: the page's own error comes back.
  auto broken = bridge().LibEval(id, "window.__VN_LIB.ping(");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(startsWith(broken.error().message(), "JS 异常: ")) << broken.error().message();
}

TEST_F(PageBridgeE2ETest, OnlyALibraryThatSaysItIsReadyTakesCalls) {
  EXPECT_TRUE(bridge().LibReady(id));
  const json notLoaded = {{"ok", false}, {"error", "操作库未加载"}};
  struct Case {
    const char* setUp;
    bool ready;
  };
  const Case cases[] = {
      {"window.__VN_LIB.ready = false", false}, {"window.__VN_LIB.ready = 1", true},
      {"delete window.__VN_LIB.ready", false},  {"window.__VN_LIB.ready = true", true},
      {"window.__VN_LIB = undefined", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setUp);
    evaluateInPage(c.setUp);
    EXPECT_EQ(bridge().LibReady(id), c.ready);
    // The call itself must not run while the library is not ready.
    evaluateInPage("window.__called = false");
    const json answer = libEval("(window.__called = true, 'ran')");
    const json ran = {{"ok", true}, {"value", "ran"}};
    EXPECT_EQ(answer, c.ready ? ran : notLoaded);
    EXPECT_EQ(pageSays("window.__called === true"), c.ready);
  }
}

TEST_F(PageBridgeE2ETest, FrameQueriesReadTheAccountsMonitor) {
  ASSERT_TRUE(waitUntil([&] { return bridge().WsRecent(id, 0).size() >= 3; }));
  auto stats = bridge().WsStats(id);
  EXPECT_GT(stats["total"].get<int>(), 0);
  int64_t inbound = 0;
  for (const auto& [name, count] : stats["stats"].items()) inbound += count.get<int64_t>();
  EXPECT_GT(inbound, 0) << stats.dump();
  auto recent = bridge().WsRecent(id, 2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_LE(recent[0]["at"].get<int64_t>(), recent[1]["at"].get<int64_t>());

  ASSERT_TRUE(desk->sessions().StopAccount(id));
  auto eval = bridge().LibEval(id, "window.__VN_LIB.ping()");
  ASSERT_FALSE(eval);
  EXPECT_EQ(eval.error().message(), "账号未运行: " + id);
  EXPECT_FALSE(bridge().LibReady(id));
  EXPECT_EQ(bridge().WsStats(id).dump(), R"({"total":0,"stats":{}})");
  EXPECT_TRUE(bridge().WsRecent(id, 5).is_null());
}

TEST_F(PageBridgeE2ETest, EveryDocumentOfThePageGetsTheDesktopEnvironment) {
  const json env = libEval("window.__VN_DESKTOP");
  ASSERT_EQ(env["ok"], true) << env.dump();
  const json& v = env["value"];
  EXPECT_EQ(v["v"], 1);
  EXPECT_EQ(v["gw"], desk->intelGateway().BaseURL());
  EXPECT_FALSE(v["gw"].get<std::string>().empty());
  EXPECT_EQ(v["key"], desk->intelGateway().Key());
  EXPECT_EQ(v["user"], "");
  EXPECT_EQ(v["server"], desk->cloudSession().Status().serverUrl);
  EXPECT_GT(v["at"].get<int64_t>(), 0);

  // A reload is a new document: the environment comes from what was registered at the start.
  evaluateInPage("window.__VN_DESKTOP = null");
  auto client = desk->sessions().pageOf(id).client;
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendTimeout("Page.reload"));
  ASSERT_TRUE(waitUntil([&] {
    auto again = bridge().LibEval(id, "window.__VN_DESKTOP");
    return again && json::parse(*again, nullptr, false)["value"] == v;
  }));

  // A push reaches the loaded document, built at the moment of the push.
  clock->advance(5s);
  const int64_t pushedAt = clock->nowUnixMs();
  evaluateInPage("window.__VN_DESKTOP = null");
  desk->desktopEnv().PushDesktopEnv();
  json pushed;
  ASSERT_TRUE(waitUntil([&] {
    pushed = libEval("window.__VN_DESKTOP")["value"];
    return pushed.is_object();
  }));
  EXPECT_EQ(pushed["key"], v["key"]);
  EXPECT_EQ(pushed["at"].get<int64_t>(), pushedAt);
  EXPECT_GT(pushedAt, v["at"].get<int64_t>());
}

// Pushes to a slow page can land in any order: the page keeps the newest environment it was
// given, so an older sign-in state never replaces a newer one.
TEST_F(PageBridgeE2ETest, AnOlderEnvironmentLandingLateDoesNotReplaceANewerOne) {
  auto client = desk->sessions().pageOf(id).client;
  ASSERT_TRUE(client);
  DesktopEnv older = desk->desktopEnv().current();
  DesktopEnv newer = desk->desktopEnv().current();
  ASSERT_LT(older.seq, newer.seq);
  older.user = "";
  newer.user = "alice";
  auto first = client->EvaluateString(desktopEnvScript(newer));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, "1");
  auto late = client->EvaluateString(desktopEnvScript(older));
  ASSERT_TRUE(late) << late.error().message();
  EXPECT_EQ(*late, "0");
  EXPECT_EQ(libEval("window.__VN_DESKTOP")["value"], json::parse(desktopEnvJson(newer)));

  // What the desktop builds later is newer again and is taken.
  DesktopEnv latest = desk->desktopEnv().current();
  latest.user = "bob";
  auto taken = client->EvaluateString(desktopEnvScript(latest));
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(*taken, "1");
  EXPECT_EQ(libEval("window.__VN_DESKTOP")["value"]["user"], "bob");
}

}  // namespace
}  // namespace vn::pagebridge
