// The report of an update that did not install, as the installer's shell leaves it in the
// environment of the program it starts again.
#include "selfupdate/install_failure.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/log.h"
#include "platform/start_installer.h"

namespace vn::selfupdate {
namespace {

TEST(InstallFailureTest, AReportedExitStatusBecomesOneNoticeAndLeavesTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: not set
    bool noticed;
  };
  const Case cases[] = {{nullptr, false}, {"1", true}, {"100", true}, {"", false}, {"0", false}, {"x1", false}, {"1 ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv(platform::kInstallFailedVariable, c.value, 1);
    } else {
      ::unsetenv(platform::kInstallFailedVariable);
    }
    log::ScopedCapture log;
    auto notice = takeInstallFailure("1.0.20");
    EXPECT_EQ(std::getenv(platform::kInstallFailedVariable), nullptr) << "nothing started later inherits it";
    ASSERT_EQ(notice.has_value(), c.noticed);
    if (!c.noticed) {
      EXPECT_EQ(log->count("[更新]"), 0u);
      continue;
    }
    EXPECT_EQ(notice->kind, "update-not-installed");
    EXPECT_EQ(notice->message.rfind(fmt::format("更新没有安装成功（安装程序退出码 {}），仍在使用 1.0.20。", c.value), 0), 0u)
        << notice->message;
    EXPECT_EQ(log->count(fmt::format("[更新] 安装程序失败（退出码 {}），已重新打开当前版本 1.0.20", c.value)), 1u);
  }
}

}  // namespace
}  // namespace vn::selfupdate
