/*
 * Drives an X display through short-lived connections: nearly every function opens the display by
 * name, sends or reads what it needs and closes it again on return. The panel is the exception, as
 * its window has to outlive the call. Windows are therefore passed around as plain ids, and one
 * that has gone meanwhile shows up as a failed query. Requests to the window manager travel as
 * client messages to the root window and are carried out later, so a caller has to poll for their
 * effect, for example with visibleFrame or viewable.
 */
#include "support/x11/desktop_setup.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace vn::x11 {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The error handler goes in before connecting, since Xlib's default one ends the process on the
// first error. The result is null when the display can't be opened.
DisplayPtr open(const std::string& name) {
  tolerateVanishingWindows();
  return DisplayPtr(XOpenDisplay(name.c_str()));
}

// A window manager following EWMH puts the id of its own check window into this root property, so
// exactly one item of type WINDOW counts as announced.
bool windowManagerAnnounced(Display* d) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
      data) {
    found = items == 1;
    XFree(data);
  }
  return found;
}

// Sends to the root window with the two substructure masks, which is how a window manager receives
// requests about other clients' windows. Format 32 uses data.l, which has five slots, so values
// may hold at most five entries; the slots left out stay zero.
void clientMessage(Display* d, Window w, const char* type, std::initializer_list<long> values) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  int i = 0;
  for (long v : values) e.xclient.data.l[i++] = v;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

// Keeps the connection that created the dock window. Destroying this object closes it, and the
// server then removes the window. Deletion through Panel works because its destructor is virtual.
struct PanelWindow : Panel {
  DisplayPtr display;
};

}  // namespace

std::string describe(const Rect& r) {
  return fmt::format("({},{} {}x{})", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Waits in two stages under one 30 second deadline: first for the announcement on the root window,
// then for a probe window to be framed. Both loops also stop when the process has exited, so a
// failed start is reported with its stderr text at once.
Result<std::shared_ptr<platform::Process>> startWindowManager(const std::string& display) {
  auto d = open(display);
  if (!d) return failf("打不开显示 {}", display);
  platform::SpawnRequest req;
  req.executable = "openbox";
  req.args = {"--sm-disable"};
  req.captureStderr = true;
  req.dieWithProgram = true;
  auto wm = platform::Process::start(req);
  if (!wm) return fail(wm.error());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!windowManagerAnnounced(d.get())) {
    if ((*wm)->exited() || std::chrono::steady_clock::now() > deadline) {
      return failf("openbox 没有就绪: {}", (*wm)->stderrText());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // openbox announces itself a moment before it manages windows: a window mapped in between
  // stays unframed for good. Ready is when a probe window gets a frame.
  Window probe = XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), 0, 0, 1, 1, 0, 0, 0);
  // Each round maps the probe and looks ten times, 20 ms apart, for a frame. If none appears in
  // those 200 ms or so, the probe is unmapped and mapped afresh, because only a new map request
  // gives the window manager another chance to take it.
  for (;;) {
    XMapWindow(d.get(), probe);
    XSync(d.get(), False);
    for (int look = 0; look < 10; ++look) {
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned int count = 0;
      if (XQueryTree(d.get(), probe, &root, &parent, &kids, &count) && kids) XFree(kids);
      // A frame shows as a parent other than the root. Zero means that the query gave no answer.
      if (parent != 0 && parent != root) {
        XDestroyWindow(d.get(), probe);
        XSync(d.get(), False);
        return *wm;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if ((*wm)->exited() || std::chrono::steady_clock::now() > deadline) {
      return failf("openbox 不管理窗口: {}", (*wm)->stderrText());
    }
    XUnmapWindow(d.get(), probe);
  }
}

// Defines the monitors one by one under the names VN-MONITOR-0, VN-MONITOR-1 and so on, then
// counts what the server lists. Each rectangle needs a width above zero, because the physical
// height is divided by it.
Result<void> setMonitors(const std::string& display, const std::vector<Rect>& monitors) {
  auto d = open(display);
  if (!d) return failf("打不开显示 {}", display);
  Display* dp = d.get();
  Window root = DefaultRootWindow(dp);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dp, root);
  if (!resources || resources->noutput < 1) return fail("XRandR 没有输出");
  RROutput output = resources->outputs[0];
  int mmWidth = DisplayWidthMM(dp, DefaultScreen(dp)), width = DisplayWidth(dp, DefaultScreen(dp));
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Rect& r = monitors[i];
    // The second argument is the number of outputs to make room for: one for the first monitor,
    // which is given the real output below, and none for the rest.
    XRRMonitorInfo* info = XRRAllocateMonitor(dp, i == 0 ? 1 : 0);
    info->name = XInternAtom(dp, fmt::format("VN-MONITOR-{}", i).c_str(), False);
    info->primary = i == 0;
    info->x = r.left;
    info->y = r.top;
    info->width = r.right - r.left;
    info->height = r.bottom - r.top;
    // The physical size is the screen's density applied to the monitor, in whole millimetres. On a
    // screen 1280 pixels and 338 mm wide, a 640x800 monitor gets 338 * 640 / 1280 = 169 mm, and
    // 169 * 800 / 640 = 211 mm in height.
    info->mwidth = mmWidth * info->width / width;
    info->mheight = info->mwidth * info->height / info->width;
    // The first monitor takes over the screen's one output, which retires the monitor XRandR
    // made for it; the others are monitors without an output of their own.
    if (i == 0) info->outputs[0] = output;
    XRRSetMonitor(dp, root, info);
    XRRFreeMonitors(info);
  }
  XRRFreeScreenResources(resources);
  XSync(dp, False);
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(dp, root, True, &count);
  if (list) XRRFreeMonitors(list);
  // A monitor that was refused, or an older one still listed, makes the count differ.
  if (count != static_cast<int>(monitors.size())) return failf("XRandR 显示器数目不对: {}", count);
  return {};
}

// Sets the type and strut properties before mapping, so that the window manager finds them when it
// first takes on the window.
Result<std::unique_ptr<Panel>> showTopPanel(const std::string& display, int height) {
  auto panel = std::make_unique<PanelWindow>();
  panel->display = open(display);
  Display* d = panel->display.get();
  if (!d) return failf("打不开显示 {}", display);
  const int width = DisplayWidth(d, DefaultScreen(d));
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, 0, 0x336699);
  Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock), 1);
  // The order is left, right, top, bottom, then a start and end pair for each edge. Slots 8 and 9
  // are the pair for the top: at a width of 1280 the strip runs from 0 to 1279. The elements are
  // long because Xlib expects that for format 32, whatever the size of long.
  long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 12);
  // The older property has just the four widths, which are the first four elements of the same
  // array.
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(d, w);
  XSync(d, False);
  return std::unique_ptr<Panel>(std::move(panel));
}

// The separate profile folder also keeps Chromium from handing its start over to an instance
// already running on another profile. Returning says that the process was started, not that a
// window is up.
Result<std::shared_ptr<platform::Process>> startBrowser(const std::string& profileDir) {
  platform::SpawnRequest req;
  req.executable = "chromium";
  req.args = {"--no-sandbox",
              "--test-type",
              "--no-first-run",
              "--no-default-browser-check",
              "--disable-gpu",
              "--disable-sync",
              "--disable-background-networking",
              "--disable-component-update",
              "--password-store=basic",
              "--use-mock-keychain",
              "--disable-extensions",
              "--user-data-dir=" + profileDir,
              "about:blank"};
  req.captureStderr = true;
  req.dieWithProgram = true;
  return platform::Process::start(req);
}

// Climbs from the client through its parents until the next one is the root; the window reached
// there is the frame, or the client itself when nothing has reparented it.
std::optional<Rect> visibleFrame(const std::string& display, WindowId client) {
  auto d = open(display);
  if (!d) return std::nullopt;
  Window current = client;
  // Eight levels bound the climb in case the tree changes between the queries.
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d.get(), current, &root, &parent, &kids, &count)) return std::nullopt;
    if (kids) XFree(kids);
    if (parent == root) break;
    current = parent;
  }
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d.get(), current, &a)) return std::nullopt;
  // x and y are the outer corner of the border, while width leaves the border out, so it is added
  // for both sides: x 10, width 800 and border 1 give a right edge of 812.
  return Rect{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
}

// Both names stay empty when the display, the window or its property is missing. Xlib allocates
// the two strings separately, so each is copied and then freed.
std::pair<std::string, std::string> windowClass(const std::string& display, WindowId window) {
  auto d = open(display);
  std::pair<std::string, std::string> out;
  XClassHint hint{};
  if (d && XGetClassHint(d.get(), window, &hint)) {
    if (hint.res_name) out.first = hint.res_name;
    if (hint.res_class) out.second = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return out;
}

std::vector<uint32_t> iconProperty(const std::string& display, WindowId window) {
  auto d = open(display);
  std::vector<uint32_t> out;
  if (!d) return out;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d.get(), window, XInternAtom(d.get(), "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data) {
    // Xlib delivers format 32 items as long, 8 bytes each on 64-bit Linux, so the data is read as
    // long and narrowed. Stepping through it as uint32_t would yield a zero after each value
    // there.
    const auto* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < items; ++i) out.push_back(static_cast<uint32_t>(values[i]));
    XFree(data);
  }
  return out;
}

void overwriteClassAndIcon(const std::string& display, WindowId window, const std::string& className) {
  auto d = open(display);
  if (!d) return;
  std::string instance = "chromium";
  XClassHint hint{instance.data(), const_cast<char*>(className.c_str())};
  XSetClassHint(d.get(), window, &hint);
  // An icon is its width, its height and then its ARGB pixels: here a single opaque green one.
  // iconProperty reads it back as three values.
  long icon[] = {1, 1, static_cast<long>(0xff00ff00)};
  XChangeProperty(d.get(), window, XInternAtom(d.get(), "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon), 3);
  XSync(d.get(), False);
}

// Reads the root window's image, which takes in the windows shown on it, and copies it pixel by
// pixel.
std::optional<Screenshot> captureScreen(const std::string& display) {
  auto d = open(display);
  if (!d) return std::nullopt;
  Screenshot shot;
  shot.width = DisplayWidth(d.get(), DefaultScreen(d.get()));
  shot.height = DisplayHeight(d.get(), DefaultScreen(d.get()));
  XImage* image = XGetImage(d.get(), DefaultRootWindow(d.get()), 0, 0, static_cast<unsigned>(shot.width),
                            static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  shot.rgb.reserve(static_cast<size_t>(shot.width) * shot.height * 3);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Takes pixels as 0xRRGGBB, as on a 24-bit true colour screen. The panel's 0x336699 becomes
      // the bytes 0x33, 0x66, 0x99, each cast keeping the low eight bits.
      shot.rgb.insert(shot.rgb.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                       static_cast<uint8_t>(p)});
    }
  }
  XDestroyImage(image);
  return shot;
}

// The first value of the message packs gravity 10, bits 8 and 9 for "x and y are given" and source
// 2 in bits 12 and up: 0x230a. The width and height bits are clear, so the two zeros at the end
// are not taken as a size.
void moveTo(const std::string& display, WindowId client, int x, int y) {
  auto d = open(display);
  if (!d) return;
  // Static gravity, position flags; the size stays.
  clientMessage(d.get(), client, "_NET_MOVERESIZE_WINDOW", {10 | 0x3 << 8 | 2 << 12, x, y, 0, 0});
  // Covers a display without a window manager, where nobody acts on the message. With one, this
  // request is redirected to it too.
  XMoveWindow(d.get(), client, x, y);
  XFlush(d.get());
}

void maximise(const std::string& display, WindowId client) {
  auto d = open(display);
  if (!d) return;
  // The leading 1 means add the state, not remove or toggle it. Both directions go in one message,
  // so the window is maximised in a single step; the closing 2 is the source indication.
  clientMessage(d.get(), client, "_NET_WM_STATE",
                {1, static_cast<long>(XInternAtom(d.get(), "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                 static_cast<long>(XInternAtom(d.get(), "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
}

void minimise(const std::string& display, WindowId client) {
  auto d = open(display);
  if (!d) return;
  XIconifyWindow(d.get(), client, DefaultScreen(d.get()));
  XFlush(d.get());
}

bool viewable(const std::string& display, WindowId client) {
  auto d = open(display);
  if (!d) return false;
  XWindowAttributes a{};
  // The attributes are read only if the query succeeded, so a window that has gone counts as not
  // viewable.
  return XGetWindowAttributes(d.get(), client, &a) && a.map_state == IsViewable;
}

}  // namespace vn::x11
