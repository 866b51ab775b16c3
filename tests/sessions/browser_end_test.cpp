// The cause a browser's exit gives to the close of its account.
#include "sessions/browser_end.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace vn::sessions {
namespace {

TEST(BrowserEndTest, TheExitTellsACrashFromAClosedWindow) {
  struct Case {
    const char* name;
    bool headless;
    std::optional<platform::ExitStatus> exit;
    std::string_view reason;
  };
  const platform::ExitStatus clean{.code = 0, .signal = 0, .waitError = {}};
  const platform::ExitStatus killed{.code = -1, .signal = SIGKILL, .waitError = {}};
  const platform::ExitStatus failed{.code = 21, .signal = 0, .waitError = {}};
  const platform::ExitStatus unknown{.code = -1, .signal = 0, .waitError = "waitid: no child"};
  const Case cases[] = {
      {"window closed", false, clean, "浏览器窗口已关闭"},
      {"headless ended cleanly", true, clean, "浏览器意外退出"},
      {"killed window", false, killed, "浏览器崩溃"},
      {"killed headless", true, killed, "浏览器崩溃"},
      {"failure status", false, failed, "浏览器崩溃"},
      {"status not collected", false, unknown, "浏览器崩溃"},
      {"still running", false, std::nullopt, "与浏览器的调试连接已断开"},
  };
  for (const auto& c : cases) EXPECT_EQ(browserEndReason(c.headless, c.exit), c.reason) << c.name;
}

}  // namespace
}  // namespace vn::sessions
