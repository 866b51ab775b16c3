// A browser's whole error output lands in the account's own log folder, one dated file, each
// exit under a line naming the browser and how it ended.
#include "accounts/task_logs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/scratch_dir.h"
#include "base/time.h"
#include "support/fake_account_lookup.h"

namespace vn::accounts {
namespace {

TEST(TaskLogsTest, BrowserOutputIsAppendedToTheAccountsDatedBrowserLog) {
  vn::testing::ScratchDir dir;
  auto clock = std::make_shared<ManualClock>();
  ScopedDefaultClock useClock(clock);
  testsupport::FakeAccountLookup lookup;
  lookup.add("a", 1, "Acc1");
  TaskLogs logs(dir.path(), lookup);

  logs.saveBrowserOutput("a", 4242, "退出: signal: killed", "first\nsecond");
  logs.saveBrowserOutput("a", 4343, "启动失败: 等待调试端口超时", "third");

  const auto file = std::filesystem::path(dir.path()) / "logs" / "Acc1" / ("browser-" + localDate(clock->now()) + ".log");
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  const std::string at = formatLocal(clock->now(), "%H:%M:%S");
  EXPECT_EQ(text.str(), "==== " + at + " 浏览器 PID 4242 退出: signal: killed ====\nfirst\nsecond\n" + "==== " + at +
                            " 浏览器 PID 4343 启动失败: 等待调试端口超时 ====\nthird\n");
}

}  // namespace
}  // namespace vn::accounts
