// Giving a real Wine window an account's icon (under Xvfb).
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <fstream>
#include <thread>

#include "base/scratch_dir.h"
#include "identity/window_identity.h"
#include "platform/browser_window.h"
#include "windows_test_support.h"

namespace vn::identity {
namespace {

void put16(std::string& out, uint16_t v) { out.append({char(v & 0xFF), char(v >> 8)}); }
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A one-entry icon file: a 16 × 16 bitmap in 32-bit colour (the form every Windows reads;
// the program's own icons hold PNG images, whose encoder the Windows build lacks).
std::string smallIcon() {
  constexpr uint32_t side = 16, pixels = side * side * 4, mask = side * 4;
  constexpr uint32_t imageSize = 40 + pixels + mask;
  std::string ico;
  put16(ico, 0), put16(ico, 1), put16(ico, 1);  // reserved, type icon, one entry
  ico.append({char(side), char(side), 0, 0});
  put16(ico, 1), put16(ico, 32), put32(ico, imageSize), put32(ico, 22);
  put32(ico, 40), put32(ico, side), put32(ico, side * 2);  // height counts colour and mask
  put16(ico, 1), put16(ico, 32), put32(ico, 0), put32(ico, pixels);
  put32(ico, 0), put32(ico, 0), put32(ico, 0), put32(ico, 0);
  for (uint32_t i = 0; i < side * side; ++i) ico.append({char(0x30), char(0x80), char(0xE0), char(0xFF)});
  ico.append(mask, '\0');
  return ico;
}

HICON iconOf(HWND hwnd, WPARAM which) { return reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0)); }

// Wine's icons live in the process that loaded them, so the window that gets one is this
// process's own: a browser-like main window on a thread that serves its messages.
class OwnWindow {
 public:
  OwnWindow() {
    thread_ = std::thread([this] {
      WNDCLASSW cls{};
      cls.lpfnWndProc = DefWindowProcW;
      cls.hInstance = GetModuleHandleW(nullptr);
      cls.lpszClassName = L"Chrome_WidgetWin_1";
      RegisterClassW(&cls);
      HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"vn test window", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200,
                                  nullptr, nullptr, cls.hInstance, nullptr);
      ShowWindow(hwnd, SW_SHOWNORMAL);
      threadId_ = GetCurrentThreadId();
      hwnd_ = hwnd;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd);
    });
    wintest::waitUntil([&] { return hwnd_.load() != nullptr; });
  }
  ~OwnWindow() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  std::atomic<HWND> hwnd_{nullptr};
  std::atomic<DWORD> threadId_{0};
  std::thread thread_;
};

TEST(WindowsWindowIdentity, GivesTheBrowsersWindowTheAccountsIcon) {
  testing::ScratchDir dir;
  std::ofstream(dir / "k-1a2b3c4d.ico", std::ios::binary) << smallIcon();
  OwnWindow w;
  ASSERT_NE(w.hwnd(), nullptr);
  const int self = static_cast<int>(GetCurrentProcessId());
  ASSERT_TRUE(wintest::waitUntil([&] { return platform::findBrowserWindow(self) != 0; }));
  ASSERT_EQ(iconOf(w.hwnd(), ICON_BIG), nullptr);

  // Wine's shell keeps no property store for windows, so the taskbar identity itself cannot
  // be set here: what counts is the icon, sent before the identity is tried.
  auto r = ApplyWindowIdentity(self, "Brimel.VN.k.1a2b3c4d", dir / "k-1a2b3c4d.ico");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_NE(iconOf(w.hwnd(), ICON_BIG), nullptr);
  EXPECT_NE(iconOf(w.hwnd(), ICON_SMALL), nullptr);
}

TEST(WindowsWindowIdentity, AnUnreadableIconLeavesTheWindowAsItIs) {
  testing::ScratchDir dir;
  OwnWindow w;
  ASSERT_NE(w.hwnd(), nullptr);
  const int self = static_cast<int>(GetCurrentProcessId());
  ASSERT_TRUE(wintest::waitUntil([&] { return platform::findBrowserWindow(self) != 0; }));
  std::ofstream(dir / "broken.ico", std::ios::binary) << "not an icon";
  for (const char* file : {"broken.ico", "absent.ico"}) {
    auto r = ApplyWindowIdentity(self, "Brimel.VN.k.1a2b3c4d", dir / file);
    ASSERT_TRUE(r) << file;
    EXPECT_EQ(iconOf(w.hwnd(), ICON_BIG), nullptr) << file;
  }
}

TEST(WindowsWindowIdentity, AProcessWithoutAWindowIsNotDressedYet) {
  auto r = ApplyWindowIdentity(static_cast<int>(GetCurrentProcessId()), "Brimel.VN.k.1a2b3c4d", "C:\\none.ico");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace vn::identity
