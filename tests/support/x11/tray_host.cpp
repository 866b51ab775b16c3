/*
 * Plays the notification area on one display. After start() has claimed the tray selection and
 * announced itself, a thread runs serve(), which docks icons as they ask and drops them when they
 * leave. That thread has the connection in display_ to itself; click() opens its own. The icon
 * list is what both sides share, guarded by mu_.
 */
#include "support/x11/tray_host.h"
#include "support/x11/x11_windows.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

namespace vn::x11 {

namespace {

constexpr long kRequestDock = 0;          // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr int kIconSize = 24;

Display* dpy(void* d) { return static_cast<Display*>(d); }

// An empty name becomes a null pointer, which makes Xlib use $DISPLAY.
Display* openDisplay(const std::string& name) {
  tolerateVanishingWindows();
  return XOpenDisplay(name.empty() ? nullptr : name.c_str());
}

}  // namespace

TrayHost::~TrayHost() { stop(); }

Result<void> TrayHost::start() {
  Display* d = openDisplay(displayName_);
  if (!d) return fail("打不开 X 显示");
  const int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  const Atom selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  // An owner means another tray is already running, and claiming the selection would take it away
  // from that one.
  if (XGetSelectionOwner(d, selection) != None) {
    XCloseDisplay(d);
    return fail("已有通知区域");
  }
  // The area sits in the bottom right corner, where icons usually are.
  XSetWindowAttributes attrs{};
  // Keeps a window manager from framing or moving the area.
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(d, screen);
  // Room for four icons side by side: on a 1280x800 screen the area is 96x24 at (1184,776).
  Window area = XCreateWindow(d, root, DisplayWidth(d, screen) - 4 * kIconSize, DisplayHeight(d, screen) - kIconSize,
                              4 * kIconSize, kIconSize, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attrs);
  long orientation = 0;  // horizontal
  XChangeProperty(d, area, XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&orientation), 1);
  // Reports changes to the icons docked inside, such as their destruction.
  XSelectInput(d, area, SubstructureNotifyMask);
  XMapWindow(d, area);
  XSetSelectionOwner(d, selection, area, CurrentTime);
  // Setting the owner yields no result of its own, so it is asked for again.
  if (XGetSelectionOwner(d, selection) != area) {
    XCloseDisplay(d);
    return fail("拿不到通知区域的选择权");
  }
  // Tells clients that were waiting for a tray that one exists now; the message carries the time,
  // the selection and its owner.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(area);
  XSendEvent(d, root, False, StructureNotifyMask, &manager);
  XFlush(d);

  display_ = d;
  manager_ = area;
  // Started last, because serve() reads display_ and manager_ straight away.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  return {};
}

// The thread is joined before the connection it uses is closed. Without a running thread, as on a
// second call or before start(), nothing happens.
void TrayHost::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  XCloseDisplay(dpy(display_));
  display_ = nullptr;
}

void TrayHost::serve(std::stop_token stop) {
  Display* d = dpy(display_);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  pollfd pfd{ConnectionNumber(d), POLLIN, 0};
  while (!stop.stop_requested()) {
    // Empties Xlib's own queue before polling, since poll() sees the socket and not events already
    // read from it.
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == opcode && ev.xclient.data.l[1] == kRequestDock) {
        const Window icon = static_cast<Window>(ev.xclient.data.l[2]);
        int slot = 0;
        {
          std::lock_guard lk(mu_);
          // Icons go in from the left: with two docked, the next is placed at x = 48.
          slot = static_cast<int>(icons_.size());
        }
        // Selected before the reparenting, so that the icon's later departure is reported.
        XSelectInput(d, icon, StructureNotifyMask);
        XReparentWindow(d, icon, manager_, slot * kIconSize, 0);
        XResizeWindow(d, icon, kIconSize, kIconSize);
        XMapRaised(d, icon);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kXEmbedEmbeddedNotify;
        notify.xclient.data.l[3] = static_cast<long>(manager_);
        XSendEvent(d, icon, False, NoEventMask, &notify);
        XFlush(d);
        // The icon is listed after its docking requests have been sent; no X call is made under
        // the lock.
        std::lock_guard lk(mu_);
        icons_.push_back(icon);
      } else if (ev.type == DestroyNotify || (ev.type == ReparentNotify && ev.xreparent.parent != manager_)) {
        // The same destruction can be reported for the icon and for the area; erasing an id that
        // is no longer listed changes nothing.
        const Window gone = ev.type == DestroyNotify ? ev.xdestroywindow.window : ev.xreparent.window;
        std::lock_guard lk(mu_);
        std::erase(icons_, gone);
      }
    }
    poll(&pfd, 1, 50);  // wakes for X events; the time-out only bounds the stop latency
  }
}

std::vector<WindowId> TrayHost::icons() const {
  std::lock_guard lk(mu_);
  return icons_;
}

Result<void> TrayHost::click(WindowId icon, int button) {
  Display* d = openDisplay(displayName_);
  if (!d) return fail("打不开 X 显示");
  Window child = 0;
  int x = 0, y = 0;
  // Turns the icon's centre, (12,12) in its own coordinates, into the screen position that clickAt
  // needs.
  XTranslateCoordinates(d, icon, DefaultRootWindow(d), kIconSize / 2, kIconSize / 2, &x, &y, &child);
  XCloseDisplay(d);
  return clickAt(displayName_, x, y, button);
}

}  // namespace vn::x11
