// Trouble in the background as the user gets it through the bridge: a start the daily
// schedule made that fails shows one toast, and one tray message while the window is hidden.
#include "app/alert_events.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <optional>

#include "alerts/alerts.h"
#include "app/app.h"
#include "base/clock.h"
#include "base/scratch_dir.h"
#include "chrome/browser_paths.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;
using namespace std::chrono_literals;

class AlertShell : public Shell {
 public:
  void emitEvent(const std::string& name, const Json& payload) override {
    if (name != "vn:toast") return;
    std::lock_guard lk(mu);
    toasts.push_back(payload);
  }
  void showWindow() override {}
  void showTrayMessage(const std::string& title, const std::string& text) override {
    std::lock_guard lk(mu);
    trayMessages.emplace_back(title, text);
  }
  size_t toastCount() {
    std::lock_guard lk(mu);
    return toasts.size();
  }

  std::mutex mu;
  std::vector<Json> toasts;
  std::vector<std::pair<std::string, std::string>> trayMessages;
};

// 09:00:10 local time on a fixed day, so the schedule's 09:00 edge is open.
std::chrono::system_clock::time_point nineInTheMorning() {
  std::tm t{};
  t.tm_year = 2030 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_sec = 10;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class AlertEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    // No browser on this machine: every start fails at its launch.
    if (const char* forced = std::getenv("VN_BROWSER_PATH")) forcedBrowser = forced;
    ::unsetenv("VN_BROWSER_PATH");
    std::ofstream(dir / "accounts.json", std::ios::binary)
        << R"([{"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1}])";
    app.startup(shell);
    ASSERT_NE(app.desktop(), nullptr);
  }
  void TearDown() override {
    if (forcedBrowser) ::setenv("VN_BROWSER_PATH", forcedBrowser->c_str(), 1);
  }
  Result<Json> call(std::string_view name, Json args = Json::array()) { return app.operations().call(name, args); }

  // The notice goes out on the clock a moment after the start has failed on its own task:
  // the test moves the clock on until it is there.
  bool toastArrives() {
    return waitUntil(
        [&] {
          clock->advance(alerts::kGroupWindow);
          return shell->toastCount() > 0;
        },
        30s);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(nineInTheMorning());
  ScopedDefaultClock clockGuard{clock};
  chrome::ScopedBrowserLocations noBrowser{{}, {}};
  std::optional<std::string> forcedBrowser;
  ScratchDir dir;
  ScratchDir keyDir;
  std::shared_ptr<AlertShell> shell = std::make_shared<AlertShell>();
  App app{dir.path()};
};

TEST_F(AlertEventsTest, FailedScheduledStartIsOneToastAndOneTrayMessageWhileHidden) {
  ASSERT_TRUE(call("SaveAccountSettings",
                   Json::array({"a", R"({"periods": [{"startAt": "09:00", "stopAt": "10:00", "enabled": true}]})"})));
  ASSERT_TRUE(call("MinimizeToTray"));
  ASSERT_TRUE(app.lifecycle().hidden());

  app.desktop()->scheduler().tick(clock->now());
  ASSERT_TRUE(toastArrives());
  // Later passes neither start the account again nor tell it twice.
  for (int i = 0; i < 10; ++i) clock->advance(alerts::kGroupWindow);
  app.desktop()->scheduler().tick(clock->now());
  clock->advance(alerts::kGroupWindow);

  std::lock_guard lk(shell->mu);
  ASSERT_EQ(shell->toasts.size(), 1u);
  const Json& toast = shell->toasts.front();
  EXPECT_EQ(toast["kind"], "scheduled-start-failed");
  EXPECT_EQ(toast["level"], "error");
  EXPECT_EQ(toast["ids"], Json::array({"a"}));
  const std::string text = toast["text"];
  EXPECT_EQ(text.rfind("甲 定时启动失败: ", 0), 0u) << text;
  ASSERT_EQ(shell->trayMessages.size(), 1u);
  EXPECT_EQ(shell->trayMessages.front(), (std::pair<std::string, std::string>("定时启动失败", text)));
}

TEST_F(AlertEventsTest, FailedBatchStartIsAToastOnlyWhileTheWindowIsShown) {
  ASSERT_FALSE(app.lifecycle().hidden());
  ASSERT_TRUE(call("StartAccounts", Json::array({Json::array({"a"})})));
  ASSERT_TRUE(toastArrives());
  std::lock_guard lk(shell->mu);
  EXPECT_EQ(shell->toasts.front()["kind"], "batch-start-failed");
  EXPECT_TRUE(shell->trayMessages.empty());
}

}  // namespace
}  // namespace vn::app
