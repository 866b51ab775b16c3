// The batch operations as the page calls them: their request lines, where the work goes, and
// refusals of malformed calls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/app.h"
#include "app/silent_shell.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;
using namespace std::chrono_literals;

class BatchOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    // Accounts without a browser behind them: nothing here may launch one.
    std::ofstream(dir / "accounts.json", std::ios::binary) << R"([
      {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1},
      {"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 2}
    ])";
    app.startup(std::make_shared<SilentShell>());
    ASSERT_NE(app.desktop(), nullptr);
  }
  Result<Json> call(std::string_view name, Json args) { return app.operations().call(name, args); }

  ScratchDir dir;
  ScratchDir keyDir;
  App app{dir.path()};
};

TEST_F(BatchOperationsTest, RequestsAreLoggedWithTheirCountsAndReachTheBatch) {
  log::ScopedCapture cap;
  // Ids the store does not know fail at their start and the batch goes on to the end.
  auto started = call("StartAccounts", Json::array({Json::array({"gone-1", "gone-2"})}));
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_TRUE(started->is_null());
  EXPECT_TRUE(cap->contains("[StartAccounts] 收到请求: 2 个"));
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[批量启动] 结束，已启动 0 个账号"); }, 30s));
  EXPECT_TRUE(cap->contains("[批量启动] gone-1 失败: 账号不存在: gone-1"));
  EXPECT_TRUE(cap->contains("[批量启动] gone-2 失败: 账号不存在: gone-2"));

  // Stopping accounts that do not run is harmless.
  auto stopped = call("StopAccounts", Json::array({Json::array({"b", "a", "gone"})}));
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_TRUE(cap->contains("[StopAccounts] 收到请求: 3 个"));
  EXPECT_FALSE(cap->contains("[批量停止]"));

  // An empty selection starts nothing and no batch runs.
  cap->clear();
  ASSERT_TRUE(call("StartAccounts", Json::array({Json::array()})));
  EXPECT_TRUE(cap->contains("[StartAccounts] 收到请求: 0 个"));
  EXPECT_EQ(app.desktop()->batch().runningBatches(), 0u);
  EXPECT_FALSE(cap->contains("[批量启动]"));
}

TEST_F(BatchOperationsTest, StartAllOverAnEmptyListEndsAtOnce) {
  ASSERT_TRUE(call("RemoveAccount", Json::array({"a", true})));
  ASSERT_TRUE(call("RemoveAccount", Json::array({"b", true})));
  log::ScopedCapture cap;
  auto r = call("StartAll", Json::array());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(cap->contains("[StartAll] 收到请求"));
  EXPECT_TRUE(waitUntil([&] { return cap->contains("[批量启动] 结束，已启动 0 个账号"); }, 30s));
}

TEST_F(BatchOperationsTest, MalformedCallsAreRefusedBeforeAnythingIsLogged) {
  log::ScopedCapture cap;
  struct Case {
    std::string name;
    Json args;
    std::string errorStart;
  };
  const Case cases[] = {
      {"StartAll", Json::array({"a"}), "调用 StartAll 需要 0 个参数，收到 1 个"},
      {"StartAccounts", Json::array(), "调用 StartAccounts 需要 1 个参数，收到 0 个"},
      {"StartAccounts", Json::array({"a"}), "调用 StartAccounts 的第 1 个参数 应为文本列表"},
      {"StopAccounts", Json::array({Json::array({1, 2})}), "调用 StopAccounts 的第 1 个参数的第 1 项 应为文本"},
      {"StopAccounts", Json::array({Json::array({"a"}), true}), "调用 StopAccounts 需要 1 个参数，收到 2 个"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_FALSE(r) << c.name << " " << c.args.dump();
    EXPECT_EQ(r.error().message().rfind(c.errorStart, 0), 0u) << r.error().message();
  }
  EXPECT_FALSE(cap->contains("收到请求"));
}

}  // namespace
}  // namespace vn::app
