// Tiling real Chromium windows on a display of the test's own, over one and two monitors, with
// a window manager that frames windows (and a panel that takes a strip off the work area) and
// without one: each window's visible frame must land exactly in its cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/scratch_dir.h"
#include "platform/browser_window.h"
#include "support/loopback/scripted_devtools.h"
#include "support/wait_until.h"
#include "support/x11/desktop_setup.h"
#include "support/x11/private_display.h"
#include "tiling/native_window_placer.h"
#include "tiling/tile_grid.h"
#include "tiling/tiler.h"

namespace vn::tiling {
namespace {

using namespace std::chrono_literals;

// The width leaves a remainder for three columns: 2048 / 3 = 682, with 2 pixels unused at the
// right edge.
constexpr int kScreenWidth = 2048, kScreenHeight = 900, kPanelHeight = 30;

class TilingOnX : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto display = x11::PrivateDisplay::start(fmt::format("{}x{}x24", kScreenWidth, kScreenHeight));
    ASSERT_TRUE(display) << display.error().message();
    display_ = std::move(*display);
    // Starting a browser, finding its window and creating the native screens take no display name
    // here, so the environment has to point to the private display before any of them runs.
    setenv("DISPLAY", display_->name().c_str(), 1);
    if (withWindowManager()) {
      auto wm = x11::startWindowManager(display_->name());
      ASSERT_TRUE(wm) << wm.error().message();
      wm_ = *wm;
      // Shown after the window manager has started, since it is the window manager that takes a
      // panel's strip off the work area.
      auto panel = x11::showTopPanel(display_->name(), kPanelHeight);
      ASSERT_TRUE(panel) << panel.error().message();
      panel_ = std::move(*panel);
    }
  }
  void TearDown() override {
    for (auto& [id, browser] : browsers_) browser->killTree();
  }

  bool withWindowManager() const { return GetParam(); }
  const std::string& display() const { return display_->name(); }

  // Accounts "a", "b", … in that order, each with a visible browser.
  void startBrowsers(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string id(1, static_cast<char>('a' + i));
      auto browser = x11::startBrowser(dir_ / ("profile-" + id));
      ASSERT_TRUE(browser) << browser.error().message();
      browsers_[id] = *browser;
    }
    for (const auto& [id, browser] : browsers_) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return platform::findBrowserWindow(browser->pid()) != 0; }, 60s))
          << id << ": " << browser->stderrText() << windowManagerState();
      windows_[id] = platform::findBrowserWindow(browser->pid());
    }
  }

  std::string tile() {
    auto client = testsupport::ScriptedDevtools::connect().first;
    Tiler tiler({.running =
                     [&] {
                       std::vector<RunningAccount> out;
                       int order = 1;
                       // The map iterates by id, so the orders 1, 2, 3 go to a, b, c whatever the
                       // sequence in which windows appeared.
                       for (const auto& [id, browser] : browsers_) out.push_back({id, id, order++, false, client});
                       return out;
                     },
                 .browserPid = [&](const std::string& id) { return browsers_.at(id)->pid(); },
                 .screens = nativeScreens(),
                 .placeByDevTools =
                     [](cdp::Client&, const ScreenRect&, double) -> Result<void> {
                       // These windows exist and can be found natively; reaching the fallback
                       // would mean the native path had failed, even if the sentence still looked
                       // right.
                       ADD_FAILURE() << "every window was to be found";
                       return fail("unexpected");
                     }});
    return tiler.TileWindows();
  }

  // Waits until the window's frame is the cell; the last frame seen otherwise.
  void expectFrameIn(const std::string& id, const ScreenRect& cell) {
    const x11::Rect wanted{cell.left, cell.top, cell.right, cell.bottom};
    std::optional<x11::Rect> seen;
    const bool landed = testsupport::waitUntil(
        [&] {
          seen = x11::visibleFrame(display(), windows_.at(id));
          return seen == wanted;
        },
        30s);
    EXPECT_TRUE(landed) << id << ": frame " << (seen ? x11::describe(*seen) : "none") << ", cell "
                        << x11::describe(wanted) << windowManagerState();
  }

  // The window manager recomputes the work area after a panel appears or the monitors change;
  // tiling reads it, so the test waits for the one it expects.
  void awaitPrimaryWorkArea(const ScreenRect& wanted) {
    ScreenRect seen{};
    const bool settled = testsupport::waitUntil(
        [&] {
          seen = NativeWindowPlacer().primaryWorkArea();
          return seen == wanted;
        },
        60s);
    ASSERT_TRUE(settled) << "work area " << x11::describe({seen.left, seen.top, seen.right, seen.bottom})
                         << ", expected " << x11::describe({wanted.left, wanted.top, wanted.right, wanted.bottom})
                         << windowManagerState();
  }

  // For failure messages: whether the window manager still runs, and what it complained of.
  std::string windowManagerState() const {
    if (!wm_) return "";
    return fmt::format("; openbox {}, stderr: {}", wm_->exited() ? "exited" : "running", wm_->stderrText());
  }

  ScreenRect workArea(ScreenRect monitor) const {
    // The panel covers the top 30 rows of the screen, so a monitor starting at 0 now starts at 30
    // and its height goes from 900 to 870.
    if (withWindowManager()) monitor.top = std::max(monitor.top, kPanelHeight);
    return monitor;
  }

  // Members are destroyed in reverse order: the browser handles, panel and window manager go
  // before the display they use, and the directory with the profiles goes last.
  vn::testing::ScratchDir dir_;
  std::unique_ptr<x11::PrivateDisplay> display_;
  std::shared_ptr<platform::Process> wm_;
  std::unique_ptr<x11::Panel> panel_;
  std::map<std::string, std::shared_ptr<platform::Process>> browsers_;
  std::map<std::string, platform::WindowId> windows_;
};

TEST_P(TilingOnX, ThreeWindowsFillOneMonitorsWorkArea) {
  startBrowsers(3);
  if (withWindowManager()) {
    // Restored before they are moved.
    x11::maximise(display(), windows_.at("a"));
    x11::minimise(display(), windows_.at("c"));
    ASSERT_TRUE(testsupport::waitUntil([&] {
      auto frame = x11::visibleFrame(display(), windows_.at("a"));
      return frame && frame->right - frame->left == kScreenWidth;
    }));
    // Both changes must have happened before the tiling, or a late one undoes its move.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !x11::viewable(display(), windows_.at("c")); }));
  }
  const ScreenRect work = workArea({0, 0, kScreenWidth, kScreenHeight});
  ASSERT_NO_FATAL_FAILURE(awaitPrimaryWorkArea(work));
  EXPECT_EQ(tile(), "已排列 3 个窗口（3 列 × 1 行）");
  const Grid grid = tileGrid(3, work);
  expectFrameIn("a", grid.cells[0]);
  expectFrameIn("b", grid.cells[1]);
  expectFrameIn("c", grid.cells[2]);
}

TEST_P(TilingOnX, WindowsOnTwoMonitorsAreTiledPerMonitor) {
  const ScreenRect left{0, 0, kScreenWidth / 2, kScreenHeight}, right{kScreenWidth / 2, 0, kScreenWidth, kScreenHeight};
  ASSERT_TRUE(x11::setMonitors(display(), {{left.left, left.top, left.right, left.bottom},
                                           {right.left, right.top, right.right, right.bottom}}));
  ASSERT_NO_FATAL_FAILURE(awaitPrimaryWorkArea(workArea(left)));
  startBrowsers(4);
  // b and d go to the right-hand monitor; a and c stay on the left (where browsers open).
  for (const char* id : {"b", "d"}) x11::moveTo(display(), windows_.at(id), right.left + 100, 100);
  for (const char* id : {"b", "d"}) {
    ASSERT_TRUE(testsupport::waitUntil([&] {
      auto frame = x11::visibleFrame(display(), windows_.at(id));
      return frame && frame->left >= right.left;
    }));
  }
  EXPECT_EQ(tile(), "已排列 4 个窗口（分 2 块屏幕铺满）");
  const Grid onLeft = tileGrid(2, workArea(left)), onRight = tileGrid(2, workArea(right));
  expectFrameIn("a", onLeft.cells[0]);
  expectFrameIn("c", onLeft.cells[1]);
  expectFrameIn("b", onRight.cells[0]);
  expectFrameIn("d", onRight.cells[1]);
}

TEST_P(TilingOnX, TheBatchPlacerPutsABrowserWindowIntoItsCell) {
  startBrowsers(1);
  NativeWindowPlacer placer;
  const ScreenRect cell{600, 200, 1400, 800};
  // A process id well away from the browser's has no window to place, and the placer reports that
  // by returning false.
  EXPECT_FALSE(placer.placeBrowserWindow(browsers_.at("a")->pid() + 100000, cell));
  ASSERT_TRUE(placer.placeBrowserWindow(browsers_.at("a")->pid(), cell));
  expectFrameIn("a", cell);
}

// The suffix names the setup in the test output: bare for false, openbox for true.
INSTANTIATE_TEST_SUITE_P(WindowManager, TilingOnX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace vn::tiling
