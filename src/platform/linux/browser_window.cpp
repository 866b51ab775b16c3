#include "platform/browser_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/linux/x11_display.h"

namespace vn::platform {

namespace {

constexpr long kIconicState = 3;  // WM_STATE of a minimised window

// Mapped, or minimised by a window manager (which unmaps the window but keeps it).
bool shown(const x11::Connection& x, Window w, const XWindowAttributes& attributes) {
  if (attributes.map_state != IsUnmapped) return true;
  auto state = x.longs(w, "WM_STATE", x.atom("WM_STATE"));
  return !state.empty() && state.front() == kIconicState;
}

// Menus and bubbles are override-redirect or typed as something else than a normal window.
bool mainWindow(const x11::Connection& x, Window w, const XWindowAttributes& attributes) {
  if (attributes.override_redirect) return false;
  auto types = x.longs(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  return types.empty() || static_cast<Atom>(types.front()) == x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
}

}  // namespace

WindowId findBrowserWindow(int pid) {
  if (pid <= 0) return 0;
  auto x = x11::Connection::open();
  if (!x) return 0;
  for (Window w : x->topLevelClients()) {
    if (x->cardinal(w, "_NET_WM_PID") != pid) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x->display(), w, &attributes)) continue;
    if (!shown(*x, w, attributes)) continue;
    auto [instance, cls] = x->windowClass(w);
    if (!isBrowserWindowClass(instance, cls)) continue;
    if (x->title(w).empty()) continue;
    if (!mainWindow(*x, w, attributes)) continue;
    return w;
  }
  return 0;
}

}  // namespace vn::platform
