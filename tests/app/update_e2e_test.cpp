// The program's own update in the real program, through its page, against the stand-in cloud
// as update server: the version dialog finds a newer release, its download moves the
// progress bar, and "立即安装" stops the running account, hands the verified installer to the
// installer start (recorded instead of run) and ends the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/desktop_driver.h"
#include "base/hash.h"
#include "base/scratch_dir.h"
#include "cdp/discovery.h"
#include "support/standin_cloud/server.h"
#include "support/standin_game/server.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

constexpr const char* kInstallerPath = "/files/vn-desktop-setup-1.0.21.deb";

class UpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(game.start());
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- program log ----\n" << readDailyLogs(data.path());
    desktop.reset();
    removeInstanceLeftovers(data.path());
  }
  Page& page() { return desktop->page(); }
  void click(const std::string& element) {
    auto r = page().click(element);
    ASSERT_TRUE(r) << element << ": " << r.error().message();
  }

  ScratchDir data, keyDir, outside;
  standin::StandinCloud cloud;
  standin::StandinGame game;
  std::unique_ptr<Desktop> desktop;
};

TEST_F(UpdateE2E, TheVersionDialogDownloadsAndInstallsANewerRelease) {
  // 256 KiB in pieces a fifth of a second apart: several progress reports on the way.
  const std::string installer(256 * 1024, 'u');
  cloud.world().putFile(kInstallerPath, installer, {16 * 1024, 200ms});
  cloud.world().setVersionReply({{"success", true},
                                 {"version", "1.0.21"},
                                 {"updatedAt", "2026-12-01 10:00"},
                                 {"resources", {{{"name", "vn-desktop-setup-1.0.21.deb"},
                                                 {"url", kInstallerPath},
                                                 {"sha256", sha256Hex(installer)},
                                                 {"size", installer.size()}}}}});
  auto token = game.control().token("10003");
  ASSERT_TRUE(token) << token.error().message();
  ASSERT_TRUE(game.control().setPlayer("10003", {{"name", "丙"}}));
  std::ofstream(data / "accounts.json", std::ios::binary)
      << Json::array({{{"id", "c"}, {"profileDir", "10003"}, {"uid", "10003"}, {"name", "丙"},
                       {"serverInfoToken", *token}, {"order", 1}}})
             .dump();
  const std::string record = outside / "installer-started.txt";
  auto launched = Desktop::launch(data.path(), "",
                                  {{"VN_SERVER_URL", cloud.origin()},
                                   {"VN_GAME_ORIGIN", game.origin()},
                                   {"VN_UPDATE_INSTALLER_RECORD", record}});
  ASSERT_TRUE(launched) << launched.error().message();
  desktop = std::move(*launched);
  ASSERT_TRUE(desktop->dismissReleaseNotes());

  click("e2e.cardButton('丙', '启动')");
  ASSERT_TRUE(page().waitFor("e2e.cardState('丙') === '在线'", 90s)) << page().eval("e2e.cardState('丙')").value_or(Json());

  // The silent check at start marks the status bar; the version dialog then checks on demand.
  ASSERT_TRUE(page().waitFor("!!document.querySelector('.status-version .badge')")) << "the start-up check found nothing";
  if (page().eval("!!e2e.dialog('发现新版本')").value_or(Json(false)) == true) click("e2e.button('稍后', e2e.dialog('发现新版本'))");
  click("document.querySelector('.status-version')");
  ASSERT_TRUE(page().waitFor("e2e.dialog('版本信息')"));
  EXPECT_TRUE(page().waitFor("e2e.dialog('版本信息').textContent.includes('v1.0.21')"));
  click("e2e.button('手动检查更新', e2e.dialog('版本信息'))");
  ASSERT_TRUE(page().waitFor("e2e.dialog('发现新版本')"));
  EXPECT_TRUE(page().waitFor("e2e.dialog('发现新版本').textContent.includes('vn-desktop-setup-1.0.21.deb')"));

  // Every value the download dialog's progress bar shows, sampled in the page.
  ASSERT_TRUE(page().eval(R"JS((() => {
    window.__barValues = [];
    setInterval(() => {
      const bar = e2e.dialog('下载更新')?.querySelector('[role=progressbar]');
      const v = bar?.getAttribute('aria-valuenow');
      if (v !== null && v !== undefined && window.__barValues.at(-1) !== Number(v)) window.__barValues.push(Number(v));
    }, 40);
    return true;
  })())JS"));
  click("e2e.button('下载更新', e2e.dialog('发现新版本'))");
  ASSERT_TRUE(page().waitFor("e2e.dialog('安装更新')", 120s)) << "the download did not finish";
  const Json values = page().eval("window.__barValues").value_or(Json());
  ASSERT_TRUE(values.is_array()) << values;
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const Json& v) { return v > 0 && v < 100; }))
      << "the bar never stood between empty and full: " << values;
  EXPECT_TRUE(fs::exists(fs::path(data.path()) / "updates" / "vn-desktop-setup-1.0.21.deb"));
  const int browserPort = [&] {
    auto badge = page().eval("e2e.card('丙').querySelector('.state').title");
    std::string title = badge && badge->is_string() ? badge->get<std::string>() : "";
    auto digits = title.find_last_not_of("0123456789");
    return digits + 1 < title.size() ? std::stoi(title.substr(digits + 1)) : 0;
  }();
  ASSERT_GT(browserPort, 0);
  ASSERT_TRUE(cdp::ListPages(browserPort)) << "the account's browser does not answer on " << browserPort;

  click("e2e.button('立即安装', e2e.dialog('安装更新'))");
  auto ended = desktop->program()->waitFor(90s);
  ASSERT_TRUE(ended) << "the program kept running after the installer start";
  std::ifstream in(record, std::ios::binary);
  const std::string started((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(started, (fs::path(data.path()) / "updates" / "vn-desktop-setup-1.0.21.deb").string() + "\n");

  const std::string log = readDailyLogs(data.path());
  const auto stopping = log.find("[更新] 安装前停止所有账号和后台任务");
  const auto stopped = log.find("[停止] 10003 已停止", stopping == std::string::npos ? 0 : stopping);
  const auto handedOver = log.find("[更新] 已启动安装包 ");
  EXPECT_TRUE(stopping < stopped && stopped < handedOver && handedOver != std::string::npos)
      << "the account was not stopped before the installer started";
  EXPECT_NE(log.find("[app] 退出（用户确认）"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return !cdp::ListPages(browserPort); })) << "the account's browser outlived the program";
}

}  // namespace
}  // namespace vn::app
