/*
 * Answers the tiling's questions about monitors and moves windows through Xlib. Queries and moves
 * open a connection of their own for the call, so no X state is kept between calls. The work area
 * comes from cutting the published desktop area down to one monitor. A move first undoes
 * minimising and maximising, then shrinks the cell by the frame, then asks the window manager, or
 * the X server directly when there is none.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>

#include "platform/linux/x11_display.h"
#include "tiling/linux/x11_screens.h"
#include "tiling/screens.h"

namespace vn::tiling {

namespace {

using platform::x11::Connection;

constexpr long kIconicState = 3;
constexpr long kStaticGravity = 10;
constexpr long kFromPager = 2;  // requests on the user's behalf, which window managers honour
constexpr long kStateRemove = 0;

// The monitor's part of the desktop's work area: _NET_WORKAREA spans all monitors at once.
WorkArea areaOf(const Connection& x, const std::vector<x11::Monitor>& monitors, size_t index) {
  // The index must be valid; monitors() guarantees at least one entry, so 0 is usable.
  const ScreenRect& bounds = monitors[index].bounds;
  ScreenRect work = bounds;
  if (auto desktop = x11::desktopWorkArea(x)) {
    ScreenRect common = intersect(*desktop, bounds);
    // A published area that misses this monitor is ignored, and the full monitor bounds stay.
    if (!common.empty()) work = common;
  }
  // Counting from 1 keeps 0 free for the fallback area.
  return {work, index + 1};
}

// Zero inside the rectangle. Right and bottom are exclusive, so for 0 to 1920 a px of 1920 is 1
// away and a px of -5 is 5 away.
int64_t distanceSquared(const ScreenRect& r, int64_t px, int64_t py) {
  const int64_t dx = px < r.left ? r.left - px : (px >= r.right ? px - r.right + 1 : 0);
  const int64_t dy = py < r.top ? r.top - py : (py >= r.bottom ? py - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

void sendToWindowManager(const Connection& x, Window w, const char* message, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = x.atom(message);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  // Goes to the root window with the substructure masks because that is where a window manager
  // listens for such requests.
  XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// A minimised window is mapped again (the window manager takes that as "restore"); a maximised
// one leaves both maximised states, so that a move is not undone by the maximisation.
void restore(const Connection& x, Window w) {
  auto wmState = x.longs(w, "WM_STATE", x.atom("WM_STATE"));
  auto netState = x.longs(w, "_NET_WM_STATE", XA_ATOM);
  auto has = [&](const char* name) {
    return std::find(netState.begin(), netState.end(), static_cast<long>(x.atom(name))) != netState.end();
  };
  // Either sign is enough: the WM_STATE value or the hidden state.
  if ((!wmState.empty() && wmState.front() == kIconicState) || has("_NET_WM_STATE_HIDDEN")) {
    XMapWindow(x.display(), w);
  }
  if (has("_NET_WM_STATE_MAXIMIZED_VERT") || has("_NET_WM_STATE_MAXIMIZED_HORZ")) {
    // One message carries both properties, so the two directions are cleared together.
    sendToWindowManager(x, w, "_NET_WM_STATE",
                        {kStateRemove, static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                         static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), kFromPager, 0});
  }
}

class X11Screens final : public Screens {
 public:
  WorkArea primaryWorkArea() override {
    auto x = Connection::open();
    if (!x) return {kFallbackWorkArea, 0};
    auto list = x11::monitors(*x);
    auto primary = std::find_if(list.begin(), list.end(), [](const x11::Monitor& m) { return m.primary; });
    return areaOf(*x, list, primary == list.end() ? 0 : static_cast<size_t>(primary - list.begin()));
  }

  std::optional<WorkArea> monitorWorkArea(platform::WindowId window) override {
    auto x = Connection::open();
    if (!x) return std::nullopt;
    XWindowAttributes frame{};
    // Window attributes give a position relative to the parent, so the client's own values could
    // be just an offset inside its frame; the frame is measured instead.
    if (!XGetWindowAttributes(x->display(), x->frameOf(static_cast<Window>(window)), &frame)) return std::nullopt;
    const int64_t cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
    auto list = x11::monitors(*x);
    size_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
      const int64_t d = distanceSquared(list[i].bounds, cx, cy);
      // The strict comparison lets the first monitor in the list win a tie.
      if (d < bestDistance) bestDistance = d, best = i;
    }
    return areaOf(*x, list, best);
  }

  platform::WindowId findBrowserWindow(int pid) override { return platform::findBrowserWindow(pid); }

  bool placeWindow(platform::WindowId window, const ScreenRect& cell) override {
    auto x = Connection::open();
    if (!x) return false;
    const auto w = static_cast<Window>(window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x->display(), w, &attributes)) return false;  // gone
    restore(*x, w);
    Inset inset;
    // Missing or implausible extents leave the inset at zero, which makes the client fill the bare
    // cell.
    if (auto extents = x11::frameExtents(*x, w); extents && plausible(*extents)) inset = *extents;
    ScreenRect client = shrinkByInset(cell, inset);
    // A cell smaller than the frame would leave no client area, so the frame is ignored then.
    if (client.empty()) client = cell;
    if (x->hasWindowManager()) {
      // Static gravity: the position is the client's own, whatever the window's hints say.
      constexpr long kHasPositionAndSize = 0xf << 8;
      // The first value packs gravity in the low byte, the four "present" bits from bit 8 and the
      // source from bit 12: 0xa | 0xf00 | 0x2000 = 0x2f0a.
      sendToWindowManager(*x, w, "_NET_MOVERESIZE_WINDOW",
                          {kStaticGravity | kHasPositionAndSize | kFromPager << 12, client.left, client.top,
                           client.width(), client.height()});
    } else {
      XMoveResizeWindow(x->display(), w, client.left, client.top, static_cast<unsigned>(client.width()),
                        static_cast<unsigned>(client.height()));
    }
    // X requests return before the server has handled them, so failure is read from the
    // connection, not from the calls above.
    return !x->failed();
  }

  double scale() override {
    auto x = Connection::open();
    return x ? x11::xftScale(*x) : 1.0;
  }
};

}  // namespace

std::shared_ptr<Screens> nativeScreens() {
  static const auto screens = std::make_shared<X11Screens>();
  return screens;
}

}  // namespace vn::tiling
