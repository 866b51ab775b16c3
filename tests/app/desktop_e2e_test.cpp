// Starts the real vn-desktop program on an X display and drives its page over the DevTools
// protocol, exactly as the page itself uses the bridge: window.vnApp.<Operation>().
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/desktop_driver.h"
#include "base/base64.h"
#include "base/scratch_dir.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;

// The page's shim used directly: these tests are about the bridge contract itself.
Result<Json> evaluate(Page& page, const std::string& expression) { return page.eval(expression); }

// Settles a bridge call inside the page into {ok, value} or {ok: false, isError, message}.
std::string settled(const std::string& call) {
  // Both handlers go into a single then(), so a rejection becomes an ordinary value and the
  // evaluation itself still succeeds. isError separates a real Error object from a bare rejected
  // string, which would give false.
  return "(" + call +
         ").then(v => ({ok: true, value: v}), e => ({ok: false, isError: e instanceof Error, message: e.message}))";
}

// Keeps the order in which the object yields its keys. Comparing the vector therefore pins the
// field order as well as the set of names.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

class DesktopE2E : public ::testing::Test {
 protected:
  // The key file variable is set in the test's own environment before a test body starts any
  // Program. A skip or a failed assertion leaves SetUp early, and the body then does not run.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  }
  // The programs were killed, not closed: their lock file and socket stay behind.
  void TearDown() override { removeInstanceLeftovers(data.path()); }
  void writeAccounts(const std::string& text) { std::ofstream(data / "accounts.json", std::ios::binary) << text; }

  // Fresh folders for each test. They outlive the Program objects, which are locals of the test
  // body, and still exist when TearDown clears the leftovers.
  ScratchDir data;
  ScratchDir keyDir;
};

TEST_F(DesktopE2E, PageReachesTheProgramAndASecondCopyOnlyBringsTheWindowForward) {
  const int64_t created = 1'700'000'000'000;
  std::string token = base64::encode(fmt::format("s7,webgame,x,wss://game.example/ws,{},a,b,c,d,111,111", created));
  writeAccounts(fmt::format(R"([
    {{"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "serverInfoToken": "{}", "order": 2}},
    {{"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 1}}
  ])",
                            token));
  const int port = freePort();
  Program first({.args = {"--data-dir", data.path()}, .debugPort = port});
  ASSERT_TRUE(first) << first.startError();
  auto connected = Page::connect(port);
  ASSERT_TRUE(connected) << connected.error().message() << first->stderrText();
  Page* page = &*connected;

  auto env = evaluate(*page, "window.vnApp.GetEnv()");
  ASSERT_TRUE(env) << env.error().message();
  EXPECT_EQ((*env)["version"], "1.0.20");
  EXPECT_EQ((*env)["dataDir"], data.path());
  EXPECT_TRUE(env->contains("browserPath") && env->contains("browserKind"));
  EXPECT_FALSE(env->contains("error"));

  auto list = evaluate(*page, "window.vnApp.ListAccounts()");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]["id"], "b");  // display order
  EXPECT_EQ(keysOf((*list)[1]),
            (std::vector<std::string>{"id", "profileDir", "uid", "name", "serverId", "lastLoginAt", "serverInfoToken",
                                      "tokenExpireAt", "order", "state", "port", "scene", "tokenOk", "credentialExpireAt",
                                      "loginMethod", "settings"}));
  EXPECT_EQ((*list)[1]["serverInfoToken"], token);
  EXPECT_EQ((*list)[1]["loginMethod"], "微信");
  EXPECT_EQ((*list)[1]["credentialExpireAt"], created + 2'592'000'000);
  EXPECT_EQ((*list)[1]["state"], "stopped");

  // Failures reject with an Error carrying the program's text; arguments travel in order.
  auto missing = evaluate(*page, settled("window.vnApp.GetAccount('nope')"));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(*missing, (Json{{"ok", false}, {"isError", true}, {"message", "账号不存在: nope"}}));
  auto renamed = evaluate(*page, settled("window.vnApp.UpdateAccount('b', '新名字')"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, (Json{{"ok", true}, {"value", nullptr}}));
  auto got = evaluate(*page, "window.vnApp.GetAccount('b')");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["name"], "新名字");

  // One call's arguments are bounded: a runaway paste is refused and changes nothing.
  auto oversize = evaluate(*page, settled("window.vnApp.UpdateAccount('b', 'x'.repeat(2 * 1024 * 1024))"));
  ASSERT_TRUE(oversize) << oversize.error().message();
  EXPECT_EQ((*oversize)["message"], "调用 UpdateAccount 的参数过大（2097160 字节，上限 1048576 字节）");
  auto unchanged = evaluate(*page, "window.vnApp.GetAccount('b')");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ((*unchanged)["name"], "新名字");

  // A second copy on the same folder, spelled differently, hands over and ends.
  ASSERT_TRUE(evaluate(*page, "window.__shown = 0; window.vnEvents.on('vn:shown', () => window.__shown++); true"));
  {
    Program second({.args = {"--data-dir=" + data.path() + "/"}});
    ASSERT_TRUE(second) << second.startError();
    auto status = second->waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the second copy kept running";
    EXPECT_TRUE(status->success()) << status->describe();
  }
  std::string line = "[vn-desktop] 检测到重复启动（工作目录 " + fs::current_path().string() + "），已把主窗口叫到前台";
  EXPECT_TRUE(eventually([&] { return readDailyLogs(data.path()).find(line) != std::string::npos; }))
      << readDailyLogs(data.path());
  EXPECT_TRUE(eventually([&] {
    auto shown = evaluate(*page, "window.__shown");
    return shown && *shown == 1;
  }));
  EXPECT_FALSE(first->exited());
  // Xvfb's OpenGL is a software rasteriser: the web view draws with Qt Quick's software
  // renderer, which repaints only what changed, and the page above worked through it.
  EXPECT_NE(readDailyLogs(data.path()).find("[窗口] OpenGL 为软件渲染（"), std::string::npos)
      << readDailyLogs(data.path());
}

TEST_F(DesktopE2E, DamagedAccountFileStillOpensTheWindowAndReportsWhy) {
  // The text stops after the first key, so parsing fails even though the file exists and can be
  // read.
  writeAccounts("[{\"id\": ");
  const int port = freePort();
  Program program({.args = {"-data-dir", data.path()}, .debugPort = port});
  ASSERT_TRUE(program) << program.startError();
  auto connected = Page::connect(port);
  ASSERT_TRUE(connected) << connected.error().message() << program->stderrText();
  Page* page = &*connected;

  auto env = evaluate(*page, "window.vnApp.GetEnv()");
  ASSERT_TRUE(env) << env.error().message();
  ASSERT_TRUE(env->contains("error")) << env->dump();
  // Only the start of the text is fixed, since rfind with position 0 is a prefix test; the rest is
  // the parser's own wording. The full text is kept to compare with what ListAccounts reports.
  std::string cause = (*env)["error"];
  EXPECT_EQ(cause.rfind("解析账号文件失败: ", 0), 0u) << cause;
  auto list = evaluate(*page, settled("window.vnApp.ListAccounts()"));
  ASSERT_TRUE(list);
  // The window opens, but account calls reject with the same cause that GetEnv reports, behind a
  // prefix of their own.
  EXPECT_EQ((*list)["message"], "初始化失败: " + cause);
}

}  // namespace
}  // namespace vn::app
