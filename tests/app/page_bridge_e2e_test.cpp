// The bridge's page operations with the whole program behind them: an account runs headless
// in real Chromium on the stand-in game, its library calls are logged around the call, and
// every sign-in change reaches its page as a new desktop environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "account/token.h"
#include "app/app.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/strings.h"
#include "base/task.h"
#include "support/desktop/source_page_scripts.h"
#include "support/standin_cloud/server.h"
#include "support/standin_game/server.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

using namespace std::chrono_literals;

class QuietShell : public Shell {
 public:
  void emitEvent(const std::string&, const Json&) override {}
  void showWindow() override {}
};

// Quotes, a backslash and a closing script tag: nothing in a value may end the script early.
constexpr const char* kUser = R"(o'neil "x" \ </script><script>alert(1)</script>)";

class PageBridgeOperationsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    testsupport::useSourcePageScripts();
    ASSERT_TRUE(game.start());
    ::setenv("VN_GAME_ORIGIN", game.origin().c_str(), 1);
    ASSERT_TRUE(cloud.start());
    ::setenv("VN_SERVER_URL", cloud.origin().c_str(), 1);
    cloud.world().addUser(kUser, "pw");
    app.startup(shell);
    ASSERT_TRUE(app.desktop()) << app.GetEnv().dump();
  }
  void TearDown() override {
    app.shutdown();
    EXPECT_TRUE(waitForTasks(30s));
    ::unsetenv("VN_SERVER_URL");
  }
  Result<Json> call(std::string_view name, Json args) { return app.operations().call(name, args); }
  // The page's window.__VN_DESKTOP, read through the library call.
  Json desktopEnv(const std::string& id) {
    auto text = call("LibEval", {id, "window.__VN_DESKTOP"});
    if (!text) return nullptr;
    Json answer = Json::parse(text->get<std::string>(), nullptr, false);
    return answer.is_object() ? answer["value"] : Json();
  }

  testing::ScratchDir dir, keyDir;
  standin::StandinGame game;
  standin::StandinCloud cloud;
  App app{dir.path()};
  std::shared_ptr<QuietShell> shell = std::make_shared<QuietShell>();
};

TEST_F(PageBridgeOperationsE2E, LibraryCallsAreLoggedAndSignInChangesReachThePage) {
  auto token = game.control().token("5201");
  ASSERT_TRUE(token) << token.error().message();
  auto view = call("ImportAccount", {*token, account::loginMethodLabel("webgame"), "", ""});
  ASSERT_TRUE(view) << view.error().message();
  const std::string id = (*view)["id"];
  ASSERT_TRUE(call("StartAccountMode", {id, "headless"}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return call("LibReady", {id}).value_or(false) == true; }, 60s));

  log::ScopedCapture cap;
  auto long_ = call("LibEval", {id, "'x'.repeat(500)"});
  ASSERT_TRUE(long_) << long_.error().message();
  const std::string whole = long_->get<std::string>();
  EXPECT_EQ(whole, R"({"ok":true,"value":")" + std::string(500, 'x') + R"("})");
  EXPECT_TRUE(cap->contains("[LibEval] " + id + ": 'x'.repeat(500)"));
  EXPECT_EQ(cap->count("[LibEval] 结果: "), 1u);
  for (const auto& line : cap->lines()) {
    if (line.find("[LibEval] 结果: ") == std::string::npos) continue;
    EXPECT_TRUE(endsWith(trimSpace(line), "[LibEval] 结果: " + whole.substr(0, 200) + "...")) << line;
  }
  auto stopped = call("LibEval", {"no-such-account", "1"});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "账号未运行: no-such-account");
  EXPECT_TRUE(cap->contains("[LibEval] 失败: 账号未运行: no-such-account"));

  const Json before = desktopEnv(id);
  ASSERT_TRUE(before.is_object()) << before.dump();
  EXPECT_EQ(before["user"], "");
  EXPECT_EQ(before["server"], cloud.origin());
  const std::string key = before["key"];
  EXPECT_EQ(key.size(), 32u);

  ASSERT_TRUE(call("SignIn", {kUser, "pw", false}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktopEnv(id)["user"] == kUser; }, 30s))
      << desktopEnv(id).dump();
  EXPECT_EQ(desktopEnv(id)["key"], key);

  ASSERT_TRUE(call("SignOut", Json::array()));
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktopEnv(id)["user"] == ""; }, 30s)) << desktopEnv(id).dump();
  EXPECT_EQ(desktopEnv(id)["key"], key);
}

}  // namespace
}  // namespace vn::app
