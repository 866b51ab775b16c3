/*
 * Answers the tiling's questions about monitors and moves windows through system procedures looked
 * up by name at run time. The procedures are held in one shared table, and each use first checks
 * that its entry was found. A failed lookup or call leads to a fallback area, a zero inset, scale
 * 1 or a failed move. For a move the window is restored first, then its invisible border is
 * measured, and the cell is enlarged by that border.
 */
#include "platform/windows/system_procedure.h"
#include "tiling/frame_inset.h"
#include "tiling/screens.h"

namespace vn::tiling {

namespace {

using win32::BOOL;
using win32::HWND;
using win32::procedure;
using HMONITOR = void*;

// Filled in by the system through a pointer, so the order and types of the fields must match the
// system's MONITORINFO.
struct MonitorInfo {
  unsigned long cbSize;
  win32::Rect rcMonitor;
  win32::Rect rcWork;
  unsigned long dwFlags;
};

using SystemParametersInfoWFn = BOOL(__stdcall*)(unsigned, unsigned, void*, unsigned);
using MonitorFromWindowFn = HMONITOR(__stdcall*)(HWND, unsigned long);
using GetMonitorInfoWFn = BOOL(__stdcall*)(HMONITOR, MonitorInfo*);
using GetWindowRectFn = BOOL(__stdcall*)(HWND, win32::Rect*);
using DwmGetWindowAttributeFn = long(__stdcall*)(HWND, unsigned long, void*, unsigned long);
using IsWindowStateFn = BOOL(__stdcall*)(HWND);
using ShowWindowFn = BOOL(__stdcall*)(HWND, int);
using SetWindowPosFn = BOOL(__stdcall*)(HWND, HWND, int, int, int, int, unsigned);
using GetDpiForSystemFn = unsigned(__stdcall*)();

constexpr unsigned kGetWorkArea = 0x30;            // SPI_GETWORKAREA
constexpr unsigned long kDefaultToPrimary = 1, kDefaultToNearest = 2;
constexpr unsigned long kExtendedFrameBounds = 9;  // DWMWA_EXTENDED_FRAME_BOUNDS
constexpr int kRestore = 9;                        // SW_RESTORE
// Keeps the window's place in the stack and the current focus, so tiling does not bring windows
// forward one after another.
constexpr unsigned kNoZOrderNoActivate = 0x0004 | 0x0010;

// An entry may be null when the library or the procedure is not available, so test it before
// calling.
struct User32 {
  SystemParametersInfoWFn parameters = procedure<SystemParametersInfoWFn>(L"user32.dll", "SystemParametersInfoW");
  MonitorFromWindowFn monitorFromWindow = procedure<MonitorFromWindowFn>(L"user32.dll", "MonitorFromWindow");
  GetMonitorInfoWFn monitorInfo = procedure<GetMonitorInfoWFn>(L"user32.dll", "GetMonitorInfoW");
  GetWindowRectFn windowRect = procedure<GetWindowRectFn>(L"user32.dll", "GetWindowRect");
  IsWindowStateFn iconic = procedure<IsWindowStateFn>(L"user32.dll", "IsIconic");
  IsWindowStateFn zoomed = procedure<IsWindowStateFn>(L"user32.dll", "IsZoomed");
  ShowWindowFn showWindow = procedure<ShowWindowFn>(L"user32.dll", "ShowWindow");
  SetWindowPosFn setWindowPos = procedure<SetWindowPosFn>(L"user32.dll", "SetWindowPos");
  GetDpiForSystemFn systemDpi = procedure<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
  DwmGetWindowAttributeFn dwmAttribute = procedure<DwmGetWindowAttributeFn>(L"dwmapi.dll", "DwmGetWindowAttribute");
};

// The table is built on the first call and reused from then on.
const User32& user32() {
  static const User32 api;
  return api;
}

ScreenRect toScreenRect(const win32::Rect& r) {
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

std::optional<WorkArea> monitorWorkAreaOf(HWND hwnd) {
  const User32& api = user32();
  if (!api.monitorFromWindow || !api.monitorInfo) return std::nullopt;
  // No window means the primary monitor is wanted; a window lying off every screen gets the
  // nearest one.
  HMONITOR monitor = api.monitorFromWindow(hwnd, hwnd ? kDefaultToNearest : kDefaultToPrimary);
  if (!monitor) return std::nullopt;
  MonitorInfo info{};
  // The system checks the size to recognise the structure, so it must be set before the call.
  info.cbSize = sizeof info;
  if (!api.monitorInfo(monitor, &info)) return std::nullopt;
  const ScreenRect work = toScreenRect(info.rcWork);
  if (work.empty()) return std::nullopt;
  // The monitor handle serves as the id and is non-zero here, so it cannot collide with the
  // fallback's 0.
  return WorkArea{work, reinterpret_cast<uint64_t>(monitor)};
}

// How far the visible frame (as the desktop window manager draws it) lies inside the window
// rectangle; none when either cannot be read or the values are implausible.
std::optional<Inset> visibleInset(HWND hwnd) {
  const User32& api = user32();
  if (!api.windowRect || !api.dwmAttribute) return std::nullopt;
  win32::Rect outer{}, visible{};
  if (!api.windowRect(hwnd, &outer)) return std::nullopt;
  // This call reports success as 0, unlike the BOOL calls around it.
  if (api.dwmAttribute(hwnd, kExtendedFrameBounds, &visible, sizeof visible) != 0) return std::nullopt;
  if (toScreenRect(visible).empty()) return std::nullopt;
  // A window from 100 to 1116 with a visible frame from 108 to 1108 gives 8 on the left and 8 on
  // the right.
  Inset inset{static_cast<int>(visible.left - outer.left), static_cast<int>(visible.top - outer.top),
              static_cast<int>(outer.right - visible.right), static_cast<int>(outer.bottom - visible.bottom)};
  if (!plausible(inset)) return std::nullopt;
  return inset;
}

class Win32Screens final : public Screens {
 public:
  WorkArea primaryWorkArea() override {
    if (auto primary = monitorWorkAreaOf(nullptr)) return *primary;
    const User32& api = user32();
    win32::Rect desktop{};
    // Second choice when the monitor cannot be read; the fixed rectangle follows if this fails
    // too.
    if (api.parameters && api.parameters(kGetWorkArea, 0, &desktop, 0) && !toScreenRect(desktop).empty()) {
      return {toScreenRect(desktop), 0};
    }
    return {kFallbackWorkArea, 0};
  }

  std::optional<WorkArea> monitorWorkArea(platform::WindowId window) override {
    return monitorWorkAreaOf(reinterpret_cast<HWND>(window));
  }

  platform::WindowId findBrowserWindow(int pid) override { return platform::findBrowserWindow(pid); }

  bool placeWindow(platform::WindowId window, const ScreenRect& cell) override {
    const User32& api = user32();
    if (!api.setWindowPos) return false;
    auto hwnd = reinterpret_cast<HWND>(window);
    // Restoring must come before the measurement below, because a minimised or maximised window
    // has a different rectangle and border.
    if (api.iconic && api.zoomed && api.showWindow && (api.iconic(hwnd) || api.zoomed(hwnd))) {
      api.showWindow(hwnd, kRestore);
    }
    // An unreadable inset counts as zero, so the window rectangle itself fills the cell.
    const ScreenRect outer = growByInset(cell, visibleInset(hwnd).value_or(Inset{}));
    return api.setWindowPos(hwnd, nullptr, outer.left, outer.top, outer.width(), outer.height(),
                            kNoZOrderNoActivate) != 0;
  }

  double scale() override {
    const User32& api = user32();
    // 96 dpi is scale 1, so 144 dpi gives 1.5; 0 stands for a missing procedure and also yields 1.
    const unsigned dpi = api.systemDpi ? api.systemDpi() : 0;
    return dpi == 0 ? 1.0 : dpi / 96.0;
  }
};

}  // namespace

std::shared_ptr<Screens> nativeScreens() {
  // One instance, created on first use and shared by all callers.
  static const auto screens = std::make_shared<Win32Screens>();
  return screens;
}

}  // namespace vn::tiling
