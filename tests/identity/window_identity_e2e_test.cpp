// A real Chromium window on a display of the test's own gets the account's identity and icons,
// visible to anyone through the X properties, and keeps them when the browser sets its own again.
#include <gtest/gtest.h>

#include <thread>

#include <cstdlib>

#include "base/scratch_dir.h"
#include "base/task.h"
#include "identity/icon_images.h"
#include "identity/icon_names.h"
#include "identity/identity.h"
#include "identity/one_account.h"
#include "identity/picture_fixtures.h"
#include "platform/browser_window.h"
#include "support/loopback/http_stub.h"
#include "support/wait_until.h"
#include "support/x11/desktop_setup.h"
#include "support/x11/private_display.h"

namespace vn::identity {
namespace {

using namespace std::chrono_literals;

class WindowIdentityOnX : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto display = x11::PrivateDisplay::start();
    ASSERT_TRUE(display) << display.error().message();
    display_ = std::move(*display);
    setenv("DISPLAY", display_->name().c_str(), 1);
    if (GetParam()) {
      auto wm = x11::startWindowManager(display_->name());
      ASSERT_TRUE(wm) << wm.error().message();
      wm_ = *wm;
    }
  }
  void TearDown() override {
    if (browser_) browser_->killTree();
    waitForTasks(30s);
  }

  vn::testing::ScratchDir dir_;
  std::unique_ptr<x11::PrivateDisplay> display_;
  std::shared_ptr<platform::Process> wm_;
  std::shared_ptr<platform::Process> browser_;
};

TEST_P(WindowIdentityOnX, TheAccountsIdentityAndIconsShowInTheWindowsPropertiesAndStay) {
  // Left half blue, right half transparent: the icon's pixels show both.
  std::vector<uint8_t> px;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) px.insert(px.end(), {20, 40, 220, static_cast<uint8_t>(x < 50 ? 255 : 0)});
  const std::string avatar = testing::pngOf(testing::pictureOf(100, 100, px));
  testsupport::HttpStub server([&](const std::string&, int) -> testsupport::HttpStub::Answer {
    return {200, avatar, "image/png"};
  });
  account::Account a;
  a.ID = "acc-1";
  a.UID = "1234567890";
  a.Avatar = "http://127.0.0.1:" + std::to_string(server.port()) + "/avatar.png";
  auto accounts = std::make_shared<testing::FixedAccounts>(std::vector{a});

  auto browser = x11::startBrowser(dir_ / "profile");
  ASSERT_TRUE(browser) << browser.error().message();
  browser_ = *browser;
  const int pid = browser_->pid();
  auto identity = std::make_shared<WindowIdentity>(WindowIdentity::Needs{
      .accounts = accounts,
      .logs = std::make_shared<accounts::TaskLogs>(dir_.path(), *accounts),
      .browserPid = [pid](const std::string&) { return pid; },
      .dataDir = dir_.path(),
  });
  // The search a windowed launch starts, for a browser whose window is still coming up.
  std::jthread search([&] { identity->applyNow("acc-1", 0); });

  const std::string display = display_->name();
  const std::string appId = "Brimel.VN.1234567890." + avatarTag(a.Avatar);
  const std::string icoPath = dir_ / ("desktop/avatars/1234567890-" + avatarTag(a.Avatar) + ".ico");
  platform::WindowId window = 0;
  std::vector<uint32_t> expected, icon;
  // A browser that is being framed by a window manager sets its own icon again meanwhile:
  // what counts is that the account's are there once things have settled.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        window = platform::findBrowserWindow(pid);
        if (window == 0 || x11::windowClass(display, window).second != appId) return false;
        if (expected.empty()) {
          auto images = loadIconImages(icoPath);
          if (!images) return false;
          expected = netWmIcon(*images);
        }
        icon = x11::iconProperty(display, window);
        return icon == expected;
      },
      60s))
      << "browser " << (browser_->exited() ? browser_->wait().describe() : "runs") << ": " << browser_->stderrText() << "\nclass: " << x11::windowClass(display, window).second << ", icon values: " << icon.size() << " of "
      << expected.size();
  EXPECT_TRUE(x11::windowClass(display, window).first.starts_with("chromium"));
  // The directory of sizes, and the 256-pixel image's corners: blue and opaque on the left,
  // transparent on the right.
  size_t at = 0;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    ASSERT_EQ(icon[at], static_cast<uint32_t>(size));
    ASSERT_EQ(icon[at + 1], static_cast<uint32_t>(size));
    if (size == 256) {
      EXPECT_EQ(icon[at + 2], 0xff1428dcu);
      EXPECT_EQ(icon[at + 2 + 255] >> 24, 0u);
    }
    at += 2 + static_cast<size_t>(size) * size;
  }

  // The browser puts its own class and icon back; the account's return.
  x11::overwriteClassAndIcon(display, window, "Chromium");
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return x11::windowClass(display, window).second == appId && x11::iconProperty(display, window) == expected;
      },
      30s));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowIdentityOnX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace vn::identity
