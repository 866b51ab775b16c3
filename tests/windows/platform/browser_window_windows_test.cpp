// Finding a browser's top-level window by its process on a real Wine window (under Xvfb).
#include <gtest/gtest.h>

#include "base/scratch_dir.h"
#include "platform/browser_window.h"
#include "platform/process.h"
#include "windows_test_support.h"

namespace vn::platform {
namespace {

using wintest::ShownWindow;

TEST(WindowsBrowserWindow, FindsTheMainWindowOfTheProcessUntilItVanishes) {
  testing::ScratchDir dir;
  ShownWindow w = wintest::showWindow(dir / "window.txt", "window");
  ASSERT_TRUE(w.host && w.hwnd);
  WindowId found = 0;
  ASSERT_TRUE(wintest::waitUntil([&] { return (found = findBrowserWindow(w.host->pid())) != 0; }));
  EXPECT_EQ(found, reinterpret_cast<WindowId>(w.hwnd));
  EXPECT_EQ(findBrowserWindow(w.host->pid() + 4), 0u) << "another process id finds another process's windows";

  ASSERT_TRUE(w.host->terminate());
  ASSERT_TRUE(w.host->waitFor(wintest::kPatience));
  EXPECT_TRUE(wintest::waitUntil([&] { return findBrowserWindow(w.host->pid()) == 0; }))
      << "the window of an ended process is still found";
}

TEST(WindowsBrowserWindow, APopUpIsNoMainWindow) {
  testing::ScratchDir dir;
  ShownWindow w = wintest::showWindow(dir / "window.txt", "popup");
  ASSERT_TRUE(w.host && w.hwnd);
  ASSERT_TRUE(wintest::waitUntil([&] { return IsWindowVisible(w.hwnd) != 0; }));
  EXPECT_EQ(findBrowserWindow(w.host->pid()), 0u);
  (void)w.host->terminate();
}

TEST(WindowsBrowserWindow, NoProcessNoWindow) {
  EXPECT_EQ(findBrowserWindow(0), 0u);
  EXPECT_EQ(findBrowserWindow(-5), 0u);
}

}  // namespace
}  // namespace vn::platform
