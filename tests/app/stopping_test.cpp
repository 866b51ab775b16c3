// Stopping every account and quitting while starts are still due: "全部停止" during a staggered
// start, and the end of the program (or an installer about to run) against the daily schedule
// and new batches. Accounts start against a browser that ends at once, on a clock the test
// moves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/silent_shell.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/task.h"
#include "inject/program_path.h"
#include "scheduler/local_time.h"
#include "support/packages/package_fixture.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;
using namespace std::chrono_literals;

class StoppingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    for (const char* var : {"VN_LIB_JS", "VN_PANEL_JS", "VN_TASKS_JSON", "VN_SERVER_URL"}) ::unsetenv(var);
    // The injection assets are in place, so starts are accepted; the browser they launch ends
    // at once, so no start gets further than that.
    testsupport::writeAssetDir(fs::path(program.path()) / "assets", testsupport::assetSet("0.1.0"));
    const std::string browser = program / "chromium";
    std::ofstream(browser) << "#!/bin/sh\nexit 0\n";
    fs::permissions(browser, fs::perms::owner_all);
    ::setenv("VN_BROWSER_PATH", browser.c_str(), 1);
    std::ofstream(dir / "accounts.json", std::ios::binary) << R"([
      {"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1},
      {"id": "b", "profileDir": "222", "uid": "222", "name": "乙", "order": 2},
      {"id": "c", "profileDir": "333", "uid": "333", "name": "丙", "order": 3}
    ])";
    std::ofstream(dir / "settings.json", std::ios::binary)
        << R"({"a": {"periods": [{"startAt": "08:00", "stopAt": "12:00", "enabled": true}], "reloginMin": 15}})";
  }
  void TearDown() override {
    app.reset();
    ::unsetenv("VN_BROWSER_PATH");
    EXPECT_TRUE(waitForTasks(30s));
  }
  Result<Json> call(std::string_view name, Json args = Json::array()) { return app->operations().call(name, args); }

  ScratchDir dir, keyDir, program;
  inject::ScopedProgramPathOverride programPath{fs::path(program.path()) / "vn-desktop"};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ScopedDefaultClock clockGuard{clock};
  std::unique_ptr<App> app = std::make_unique<App>(dir.path());
};

TEST_F(StoppingTest, StopAllDuringAStaggeredStartEndsTheBatchAndSaysSo) {
  app->startup(std::make_shared<SilentShell>());
  ASSERT_NE(app->desktop(), nullptr);
  log::ScopedCapture cap;
  ASSERT_TRUE(call("StartAll"));
  // The first account was started; the batch now waits before the next one.
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[批量启动] a"); }, 30s));
  ASSERT_TRUE(call("StopAll"));
  // Time goes on as it would: whatever the batch still waits for comes due.
  batch::Batch& batch = app->desktop()->batch();
  ASSERT_TRUE(waitUntil([&] {
    if (batch.runningBatches() == 0) return true;
    clock->advance(1s);
    return false;
  }, 60s));
  EXPECT_FALSE(cap->contains("[批量启动] b"));
  EXPECT_FALSE(cap->contains("[批量启动] c"));
  // b and c were still due; a too when the stop met its start being registered (the batch
  // then stops it again and does not count it).
  const bool duringFirstStart = cap->contains("[批量启动] 收到停止，本批余下 3 个账号不再启动");
  EXPECT_TRUE(duringFirstStart || cap->contains("[批量启动] 收到停止，本批余下 2 个账号不再启动"));
  EXPECT_TRUE(cap->contains(duringFirstStart ? "[批量启动] 结束，已启动 0 个账号" : "[批量启动] 结束，已启动 1 个账号"));

  // A stop of all ends the batches it meets, not later ones.
  ASSERT_TRUE(call("StartAccounts", Json::array({Json::array({"c"})})));
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[批量启动] c"); }, 30s));
}

TEST_F(StoppingTest, AfterQuittingTheScheduleAndBatchesStartNothing) {
  app->startup(std::make_shared<SilentShell>());
  std::shared_ptr<desktop::Desktop> desk = app->desktop();
  ASSERT_NE(desk, nullptr);
  app->shutdown();
  log::ScopedCapture cap;
  // A pass that falls due while the program ends finds a's start edge open.
  desk->scheduler().tick(scheduler::testtime::localTime(12, 8, 0, 10));
  desk->batch().StartAll();
  EXPECT_EQ(desk->batch().runningBatches(), 0u);
  EXPECT_FALSE(cap->contains("[定时]"));
  EXPECT_FALSE(cap->contains("[批量启动] a"));
  EXPECT_TRUE(cap->contains("[批量启动] 程序正在退出，不再启动 3 个账号"));
}

}  // namespace
}  // namespace vn::app
