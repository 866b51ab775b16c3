#pragma once
// The desktop as window tiling sees it: monitors with their work areas, the browser windows on
// them and the native move of one window. The real one talks to the window system
// (nativeScreens); tests give their own.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/browser_window.h"
#include "tiling/screen_rect.h"

namespace vn::tiling {

struct WorkArea {
  ScreenRect rect;
  uint64_t monitor = 0;  // identifies the monitor within one tiling; 0 for a fallback area
};

class Screens {
 public:
  virtual ~Screens() = default;

  // The primary monitor's work area; else the whole desktop's work area (monitor 0); else
  // 1920×1080 at the origin (monitor 0).
  virtual WorkArea primaryWorkArea() = 0;
  // The work area of the monitor the window is on (or nearest to); none when it cannot be read.
  virtual std::optional<WorkArea> monitorWorkArea(platform::WindowId window) = 0;
  virtual platform::WindowId findBrowserWindow(int pid) = 0;
  // Restores a minimised or maximised window and moves it so that its visible frame fills the
  // cell (the bare cell when the frame cannot be read or is implausible). True when the window
  // system took the request.
  virtual bool placeWindow(platform::WindowId window, const ScreenRect& cell) = 0;
  // Physical pixels per device-independent pixel of the desktop (1 when unknown).
  virtual double scale() = 0;
};

// The window system this program runs on (X11 on Linux, user32 on Windows).
std::shared_ptr<Screens> nativeScreens();

// When nothing can be asked.
inline constexpr ScreenRect kFallbackWorkArea{0, 0, 1920, 1080};

}  // namespace vn::tiling
