#pragma once
// What the X11 screens are made of, readable apart from the moves: monitors from XRandR, the
// work area a window manager publishes, the frame it draws around a client and the desktop's
// scale.
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_display.h"
#include "tiling/frame_inset.h"
#include "tiling/screen_rect.h"

namespace vn::tiling::x11 {

struct Monitor {
  ScreenRect bounds;
  bool primary = false;
};

// XRandR's monitors (a screen's outputs, or monitors set up by hand); the whole screen as one
// monitor when XRandR has none.
std::vector<Monitor> monitors(const platform::x11::Connection& x);
// The current desktop's _NET_WORKAREA; none without a window manager that publishes one.
std::optional<ScreenRect> desktopWorkArea(const platform::x11::Connection& x);
// _NET_FRAME_EXTENTS of a client; none when the window manager reports none.
std::optional<Inset> frameExtents(const platform::x11::Connection& x, Window client);
// Xft.dpi / 96 from the resource database; 1 when it is not set.
double xftScale(const platform::x11::Connection& x);
// "Xft.dpi:\t144" in a resource database text → 144; 0 when absent or not a number.
double xftDpiIn(const std::string& resources);

}  // namespace vn::tiling::x11
