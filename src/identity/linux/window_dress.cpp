/*
 * Writes a class name and an icon list onto an X11 window, and reads each back for comparison.
 * putOn sets both together, while classHolds and iconHolds test them separately, so a caller can
 * tell which of the two was changed.
 */
#include "identity/linux/window_dress.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace vn::identity::x11 {

bool putOn(platform::x11::Connection& x, Window w, const Dress& dress) {
  Display* d = x.display();
  // XSetClassHint replaces both halves of WM_CLASS, so the present instance name is read first and
  // written back; "chromium" stands in when it comes back empty.
  std::string instance = x.windowClass(w).first;
  if (instance.empty()) instance = "chromium";
  XClassHint hint{instance.data(), const_cast<char*>(dress.className.c_str())};
  XSetClassHint(d, w, &hint);
  // Xlib takes 32-bit property items as longs.
  std::vector<long> values(dress.icon.begin(), dress.icon.end());
  XChangeProperty(d, w, x.atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  return !x.failed();
}

bool classHolds(const platform::x11::Connection& x, Window w, const Dress& dress) {
  return x.windowClass(w).second == dress.className;
}

bool iconHolds(const platform::x11::Connection& x, Window w, const Dress& dress) {
  auto values = x.longs(w, "_NET_WM_ICON", XA_CARDINAL);
  if (values.size() != dress.icon.size()) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    // The cast drops the upper half of a 64-bit long, so 0xFF000000 compares equal even when it
    // was sign-extended.
    if (static_cast<uint32_t>(values[i]) != dress.icon[i]) return false;
  }
  return true;
}

}  // namespace vn::identity::x11
