// The desktop program's window features over real accounts: browsers started against the
// stand-in game on a display with a window manager get their account's identity and icon, and
// TileWindows (the page's "自动排列") puts every running account's window into its cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "identity/icon_names.h"
#include "identity/picture_codec.h"
#include "platform/browser_window.h"
#include "support/desktop/standin_fixture.h"
#include "support/loopback/http_stub.h"
#include "support/x11/desktop_setup.h"
#include "support/x11/private_display.h"
#include "tiling/tile_grid.h"

namespace vn::testing {
namespace {

// Used both for the display's size and for the expected grid, so the two can't drift apart.
constexpr int kWidth = 1920, kHeight = 1000;

// The screen as a PNG (for the README's picture: VN_TILING_SCREENSHOT=<file>).
void saveScreenshot(const std::string& display, const std::string& path) {
  // The picture is an extra. If the capture fails, no file is written and the test result is
  // unaffected.
  auto shot = x11::captureScreen(display);
  if (!shot) return;
  identity::Picture picture = identity::Picture::blank(shot->width, shot->height);
  // The capture has three bytes per pixel and the picture four, so two indexes advance together:
  // pixel 2 is read from byte 6 and written at byte 8. Alpha is set to 255 because the capture has
  // none.
  for (size_t i = 0, j = 0; i < picture.pixels.size(); i += 4, j += 3) {
    picture.pixels[i] = shot->rgb[j], picture.pixels[i + 1] = shot->rgb[j + 1], picture.pixels[i + 2] = shot->rgb[j + 2];
    picture.pixels[i + 3] = 255;
  }
  if (auto png = identity::encodePng(picture)) std::ofstream(path, std::ios::binary) << *png;
}

class DesktopWindowsE2E : public StandinDesktopFixture {
 protected:
  void SetUp() override {
    // Order matters here: the display has to exist before DISPLAY can name it, the window manager
    // needs the display, and the base fixture comes last so that what it starts finds both.
    auto display = x11::PrivateDisplay::start(fmt::format("{}x{}x24", kWidth, kHeight));
    ASSERT_TRUE(display) << display.error().message();
    display_ = std::move(*display);
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    auto wm = x11::startWindowManager(display_->name());
    ASSERT_TRUE(wm) << wm.error().message();
    wm_ = *wm;
    StandinDesktopFixture::SetUp();
  }
  void TearDown() override {
    // Reverse of SetUp: the fixture goes down while its display still exists, then the window
    // manager, then the display.
    StandinDesktopFixture::TearDown();
    wm_.reset();
    display_.reset();
  }

  std::string addAccountWithAvatar(const std::string& uid, const std::string& avatar) {
    auto token = game.control().token(uid);
    EXPECT_TRUE(token);
    account::Account a;
    a.UID = uid;
    a.Name = "玩家" + uid;
    a.ServerID = "1";
    a.ServerInfoToken = token ? *token : "";
    a.Avatar = avatar;
    auto added = desk->accounts().addAccount(a);
    EXPECT_TRUE(added) << added.error().message();
    return added ? added->ID : "";
  }

  std::unique_ptr<x11::PrivateDisplay> display_;
  std::shared_ptr<platform::Process> wm_;
};

TEST_F(DesktopWindowsE2E, RunningAccountsGetTheirIconsAndAreTiledIntoTheirCells) {
  // A different colour per account.
  testsupport::HttpStub avatars([](const std::string& target, int) -> testsupport::HttpStub::Answer {
    const uint8_t shade = static_cast<uint8_t>(target.size() * 37);
    identity::Picture p = identity::Picture::blank(96, 96);
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      p.pixels[i] = shade, p.pixels[i + 1] = 120, p.pixels[i + 2] = static_cast<uint8_t>(255 - shade);
      p.pixels[i + 3] = 255;
    }
    return {200, identity::encodePng(p).value(), "image/png"};
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(avatars.port()) + "/avatar/";
  std::vector<std::pair<std::string, std::string>> accounts;  // id, uid
  for (const char* uid : {"10001", "10002", "10003"}) {
    accounts.emplace_back(addAccountWithAvatar(uid, base + uid + (uid[4] == '2' ? "-b.png" : ".png")), uid);
  }
  // All accounts are started before any is awaited, so they come up side by side.
  for (const auto& [id, uid] : accounts) ASSERT_TRUE(desk->sessions().StartAccount(id));
  ASSERT_TRUE(bringOnline(accounts));

  const std::string display = display_->name();
  for (const auto& [id, uid] : accounts) {
    // The expected identity is built from the uid and the avatar of the stored account, so a
    // window that carries another account's identity fails.
    const std::string wanted = identity::applicationId(uid, identity::avatarTag(desk->accounts().find(id)->Avatar));
    // The window and its class may appear some time after the account is online, so this polls
    // every 500 ms for up to a minute. A window id of 0 means none has been found yet.
    EXPECT_TRUE(pumpUntil(
        [&] {
          const platform::WindowId w = platform::findBrowserWindow(browserPid(id));
          return w != 0 && x11::windowClass(display, w).second == wanted;
        },
        60s, 500ms))
        << uid;
  }

  EXPECT_EQ(desk->TileWindows(), "已排列 3 个窗口（3 列 × 1 行）");
  // Computes the cells with the same function over the whole screen, so this checks that windows
  // land in their cells, not the grid arithmetic. It relies on the window manager leaving the full
  // area free.
  const tiling::Grid grid = tiling::tileGrid(3, {0, 0, kWidth, kHeight});
  for (size_t i = 0; i < accounts.size(); ++i) {
    const platform::WindowId w = platform::findBrowserWindow(browserPid(accounts[i].first));
    const auto& c = grid.cells[i];
    const x11::Rect cell{c.left, c.top, c.right, c.bottom};
    // Kept outside the lambda so that a failure can print the last frame measured. An empty
    // optional never equals a cell, so a window without a frame keeps the wait going.
    std::optional<x11::Rect> frame;
    EXPECT_TRUE(waitUntil([&] { return (frame = x11::visibleFrame(display, w)) == cell; }))
        << accounts[i].second << ": " << (frame ? x11::describe(*frame) : "none") << " not " << x11::describe(cell);
  }
  if (const char* path = std::getenv("VN_TILING_SCREENSHOT")) {
    std::this_thread::sleep_for(2s);  // the pages repaint at their new sizes
    saveScreenshot(display, path);
  }
}

// With no account started the call returns a message saying so, not an error or a count of zero.
TEST_F(DesktopWindowsE2E, NothingRunsNothingIsTiled) { EXPECT_EQ(desk->TileWindows(), "没有正在运行的窗口"); }

}  // namespace
}  // namespace vn::testing
