#pragma once
// Setting an X11 window's class name and icons, and checking whether they still hold.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/x11_display.h"

namespace vn::identity::x11 {

struct Dress {
  std::string className;       // WM_CLASS class name; the instance name stays the browser's
  std::vector<uint32_t> icon;  // _NET_WM_ICON values
};

// True when the server took both.
bool putOn(platform::x11::Connection& x, Window w, const Dress& dress);
// Whether the window's class name / icon are still what the dress says.
bool classHolds(const platform::x11::Connection& x, Window w, const Dress& dress);
bool iconHolds(const platform::x11::Connection& x, Window w, const Dress& dress);

}  // namespace vn::identity::x11
