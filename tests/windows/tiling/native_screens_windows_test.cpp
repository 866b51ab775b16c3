// Moving a real Wine window into a tile with the Win32 window functions (under Xvfb).
#include <gtest/gtest.h>

#include "base/scratch_dir.h"
#include "tiling/screens.h"
#include "windows_test_support.h"

namespace vn::tiling {
namespace {

ScreenRect rectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

bool sameRect(const ScreenRect& a, const ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(WindowsNativeScreens, PlacesAWindowAlsoFromMinimisedAndRefusesAVanishedOne) {
  auto screens = nativeScreens();
  WorkArea primary = screens->primaryWorkArea();
  EXPECT_FALSE(primary.rect.empty());
  EXPECT_LE(primary.rect.width(), 1920);
  EXPECT_GT(screens->scale(), 0.0);

  testing::ScratchDir dir;
  wintest::ShownWindow w = wintest::showWindow(dir / "window.txt", "window");
  ASSERT_TRUE(w.host && w.hwnd);
  auto id = reinterpret_cast<platform::WindowId>(w.hwnd);
  ASSERT_TRUE(wintest::waitUntil([&] { return screens->findBrowserWindow(w.host->pid()) == id; }));
  auto monitor = screens->monitorWorkArea(id);
  ASSERT_TRUE(monitor);
  EXPECT_FALSE(monitor->rect.empty());

  // Wine draws no frame of its own inside the window rectangle: the cell is the window.
  const ScreenRect cell{100, 120, 700, 520};
  ASSERT_TRUE(screens->placeWindow(id, cell));
  EXPECT_TRUE(wintest::waitUntil([&] { return sameRect(rectOf(w.hwnd), cell); }));

  ShowWindow(w.hwnd, SW_MINIMIZE);
  ASSERT_TRUE(wintest::waitUntil([&] { return IsIconic(w.hwnd) != 0; }));
  const ScreenRect next{300, 200, 900, 650};
  ASSERT_TRUE(screens->placeWindow(id, next));
  EXPECT_TRUE(wintest::waitUntil([&] { return !IsIconic(w.hwnd) && sameRect(rectOf(w.hwnd), next); }))
      << "a minimised window is restored into its cell";

  ASSERT_TRUE(w.host->terminate());
  ASSERT_TRUE(w.host->waitFor(wintest::kPatience));
  ASSERT_TRUE(wintest::waitUntil([&] { return IsWindow(w.hwnd) == 0; }));
  EXPECT_FALSE(screens->placeWindow(id, cell)) << "a vanished window cannot be placed";
}

}  // namespace
}  // namespace vn::tiling
