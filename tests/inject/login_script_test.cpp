// The auto-login script run by node against a minimal game with a virtual clock
// (login_script_harness.js): what it stores, fills in, hooks and starts, for each kind of
// account and for the ways the game can be not ready or misbehave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/scratch_dir.h"
#include "inject/login_script.h"

namespace vn::inject {
namespace {

using nlohmann::json;

// Mixes what a string can trip over on its way through HTML, JavaScript and JSON: a closing script
// tag, an entity, both quotes, a backslash, control characters, the line separator U+2028 and
// non-ASCII letters.
const std::string kTricky = "QUJD</script><b>&amp;\"'\\\n\r\t\u2028\u00e9中";

// The first three values are fixed, so cases differ just in platform and QQ pair. Leaving the pair
// out gives empty strings, which stand for an account without QQ.
LoginValues account(std::string platform, std::string qqAccess = "", std::string qqOpenid = "") {
  return {"VE9LRU4sMSx4LHdzOi8vZ2FtZS90b2tlbg==", "17", "ws://game.example/ws/17", std::move(platform),
          std::move(qqAccess), std::move(qqOpenid)};
}

class LoginScriptTest : public ::testing::Test {
 protected:
  // Runs the script for the values in the scenario and returns the harness's report.
  json run(const LoginValues& values, const json& scenario = json::object()) {
    // Both names are reused by each run of a test. Opening an ofstream truncates, so a later case
    // doesn't see an earlier one's text, and the unnamed streams close at the end of their
    // statements, before node reads the files.
    const std::string scriptFile = scratch / "login.js";
    const std::string scenarioFile = scratch / "scenario.json";
    std::ofstream(scriptFile) << LoginScript(values);
    std::ofstream(scenarioFile) << scenario.dump();
    // Without VN_SOURCE_DIR the harness is looked up from the current directory, which then has to
    // be the source root.
    const char* source = std::getenv("VN_SOURCE_DIR");
    const std::string harness = std::string(source ? source : ".") + "/tests/inject/login_script_harness.js";
    // stderr is merged into the output so that a node error shows up in the failure message. It
    // also means that anything printed there breaks the JSON parse below.
    const std::string command = "node '" + harness + "' '" + scriptFile + "' '" + scenarioFile + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      // Reading to end of file comes first: node could block on a full pipe while pclose waits for
      // it to exit.
      const int status = ::pclose(p);
      EXPECT_EQ(status, 0) << out;
    }
    // With exceptions off, bad output gives a discarded value. That is recorded as a failure and
    // replaced by an empty object. A failed popen ends here too, as empty text isn't JSON.
    auto report = json::parse(out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << out;
    return report.is_discarded() ? json::object() : report;
  }

  // Compares whole lines, not parts of them. The report must hold "logs", since the const lookup
  // can't add a missing key.
  static bool logged(const json& report, const std::string& line) {
    for (const auto& l : report["logs"])
      if (l.get<std::string>() == line) return true;
    return false;
  }

  testing::ScratchDir scratch;
};

// The server list request carries a code just for webgameqq. With QQ values it is their JSON text;
// without them the "stale" code already in the game's parameters stays. QQ values on appmobile
// must not produce one.
TEST_F(LoginScriptTest, LogsInThroughTheGameForEachKindOfAccount) {
  const std::string qqCode = R"({"access_token":"AT-1","openid":"OID-1","ret":0})";
  struct Case {
    const char* name;
    LoginValues values;
    std::string listPlatform, loginPlatform;
    std::optional<std::string> listCode;  // nothing: no code key
  } cases[] = {
      {"webgame", account("webgame"), "webgame", "webgame", std::nullopt},
      {"appmobile", account("appmobile"), "appmobile", "appmobile", std::nullopt},
      {"webgameqq with QQ", account("webgameqq", "AT-1", "OID-1"), "webgameqq", "webgameqq", qqCode},
      {"webgameqq without QQ keeps the game's code", account("webgameqq"), "webgameqq", "webgameqq", "stale"},
      {"appmobile with QQ values still sends no code", account("appmobile", "AT-1", "OID-1"), "appmobile", "appmobile",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json r = run(c.values);
    const auto& calls = r["calls"];
    ASSERT_EQ(calls["startLoginFlow"], 1);
    // One object in the array means success was called exactly once, with the token as its code.
    ASSERT_EQ(calls["successArgs"], json::array({{{"code", c.values.token}, {"errno", 0}}}));
    const auto& list = calls["serverListParams"][0];
    EXPECT_EQ(list["platform"], c.listPlatform);
    EXPECT_EQ(list.contains("code"), c.listCode.has_value());
    if (c.listCode) {
      EXPECT_EQ(list["code"], *c.listCode);
    }
    EXPECT_EQ(calls["loginParams"][0]["platform"], c.loginPlatform);
    // Holds for the QQ account as well, whose code belongs in the server list request and not in
    // this one.
    EXPECT_FALSE(calls["loginParams"][0].contains("code"));

    EXPECT_EQ(r["platformSID"], c.values.platform);
    // Compares the whole object, so an unexpected extra key fails too.
    EXPECT_EQ(r["args"], json({{"serverInfoToken", c.values.token}, {"serverId", "17"}, {"errCode", ""}, {"errCodeMsg", ""}}));
    EXPECT_EQ(r["global"], json({{"token", c.values.token}, {"game_ip", c.values.wsURL}, {"ShowServers", false},
                                 {"JumpServer", false}, {"changeServerId", nullptr}, {"changeServerIp", nullptr}}));
    EXPECT_TRUE(logged(r, "[AUTO-LOGIN] PlatformCore.login 被调用，直接 success"));
    EXPECT_TRUE(logged(r, "[AUTO-LOGIN] startLoginFlow 已调用"));
    EXPECT_FALSE(logged(r, "game's own login called"));
    EXPECT_EQ(r["pendingTimers"], 0) << "the poll stops after the successful attempt";
  }
}

TEST_F(LoginScriptTest, StoresTheTokenExactlyWhateverItHolds) {
  LoginValues values = account("webgame");
  values.token = kTricky;
  values.serverId = "{{TOKEN}}";  // a placeholder's text inside a value stays text
  json r = run(values);
  EXPECT_EQ(r["storage"]["app_code"], kTricky);
  // This entry holds the token as a JSON string literal, while app_code holds it raw, hence the
  // extra parse.
  EXPECT_EQ(json::parse(r["storage"]["topwar_app_code"].get<std::string>()), kTricky);
  EXPECT_EQ(r["args"]["serverInfoToken"], kTricky);
  EXPECT_EQ(r["args"]["serverId"], "{{TOKEN}}");
  // Counted in kTricky: 21 up to the end of "&amp;", 3 for the quotes and backslash, 3 control
  // characters and 3 for U+2028, é and 中. In UTF-8 the last three take 8 bytes, so a byte count
  // would give 35.
  const size_t utf16Units = 30;  // the length the page sees
  EXPECT_TRUE(logged(r, "[AUTO-LOGIN] topwar_app_code 已写入 (" + std::to_string(utf16Units) + " 字符, 游戏格式)"));

  const std::string script = LoginScript(values);
  // The token contains both texts, so finding neither shows that the script holds them escaped and
  // can't be cut short or altered inside an HTML page.
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_EQ(script.find("&amp;"), std::string::npos);
}

// Late or failing parts of the game must delay the login, not lose it. A throwing start is tried
// again, so one throw gives two calls, while a throwing success callback or refused storage is
// logged without a second start. In each case success is reached once and no timer is left.
TEST_F(LoginScriptTest, WaitsUntilTheGameIsReady) {
  struct Case {
    const char* name;
    json scenario;
    int startCalls;  // startLoginFlow calls, including ones that threw
    std::string logLine;
  } cases[] = {
      {"scene comes late", {{"sceneAfterMs", 3000}}, 1, "[AUTO-LOGIN] startLoginFlow 已调用"},
      {"component comes late", {{"componentAfterMs", 4000}}, 1, "[AUTO-LOGIN] startLoginFlow 已调用"},
      {"module loader lacks a module", {{"missingModules", {"GlobalData", "LoginFlowOptions"}}}, 1,
       "[AUTO-LOGIN] startLoginFlow 已调用"},
      {"start throws once", {{"throwOnStart", 1}}, 2, "[AUTO-LOGIN] tryLogin 异常: not yet"},
      {"success callback throws", {{"successThrows", true}}, 1, "[AUTO-LOGIN] success 异常: boom"},
      {"storage refuses", {{"storageThrows", true}}, 1, "[AUTO-LOGIN] localStorage 写入失败: quota"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json r = run(account("webgame"), c.scenario);
    EXPECT_EQ(r["calls"]["startLoginFlow"], c.startCalls);
    EXPECT_TRUE(logged(r, c.logLine)) << r["logs"].dump();
    EXPECT_EQ(r["calls"]["successArgs"].size(), 1u);
    EXPECT_EQ(r["pendingTimers"], 0);
  }
}

TEST_F(LoginScriptTest, LeavesAGameAlreadyPastLaunchAloneAndGivesUp) {
  for (json scene : {json("MainScene"), json(nullptr)}) {
    // The virtual time has to outlast the poll's limit; a shorter run would count fewer than 241
    // attempts and leave a timer pending.
    json r = run(account("webgame"), {{"scene", scene}, {"runMs", 200000}});
    EXPECT_EQ(r["calls"]["startLoginFlow"], 0);
    EXPECT_EQ(r["calls"]["getScene"], 241) << "one attempt per tick, 241 ticks";
    EXPECT_EQ(r["args"]["serverInfoToken"], "old");
    EXPECT_EQ(r["platformSID"], "");
    EXPECT_FALSE(r["paramHooked"]);
    EXPECT_EQ(r["pendingTimers"], 0);
    EXPECT_EQ(r["storage"]["app_code"], account("webgame").token) << "the storage is written at once regardless";
  }
}

TEST_F(LoginScriptTest, HooksAPlatformObjectOnlyOnce) {
  // Runs the script twice in the same game. The second run has to log in again through the hooks
  // already there, because wrapping them once more would stack one on another.
  json r = run(account("appmobile"), {{"runs", 2}});
  EXPECT_TRUE(r["paramHooked"]);
  EXPECT_TRUE(r["loginHooked"]);
  EXPECT_FALSE(r["buildersRewrapped"]);
  EXPECT_EQ(r["calls"]["startLoginFlow"], 2);
  ASSERT_EQ(r["calls"]["serverListParams"].size(), 2u);
  EXPECT_EQ(r["calls"]["serverListParams"][1]["platform"], "appmobile");
  EXPECT_FALSE(r["calls"]["serverListParams"][1].contains("code"));
}

TEST(LoginScript, StringLiteralsAreJsonAndHtmlSafe) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<&>", R"("\u003c\u0026\u003e")"},
      {"line\nbreak\x01", R"("line\nbreak\u0001")"},
      {"中", R"("\u4e2d")"},
      {std::string("\xff", 1), R"("\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsStringLiteral(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vn::inject
