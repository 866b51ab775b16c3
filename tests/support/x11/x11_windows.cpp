/*
 * Looks up and operates other programs' windows from outside, over a new connection for each call.
 * Windows are found by walking the root's direct children and matching properties such as the
 * process id and title, which property() reads as raw bytes. Clicks go through the X test
 * extension, so they reach whatever is at that point of the screen, while a close request is
 * addressed to one window. A shared error handler keeps a vanished window from ending the test
 * program.
 */
#include "support/x11/x11_windows.h"

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vn::x11 {

namespace {

// Windows come and go while the tests look at them: a request about one that has just gone is
// answered with BadWindow (or BadDrawable/BadMatch), which Xlib's default handler turns into
// the end of the whole test program. It reads as "no such window" here.
int ignoreVanishedWindows(Display*, XErrorEvent* e) {
  // Other errors are printed and survived as well: Xlib carries on once the handler returns, and
  // the call concerned reports its own failure.
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
  char text[256] = {};
  XGetErrorText(e->display, e->error_code, text, sizeof text);
  fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
  return 0;
}

}  // namespace

// The handler is global to the process, not tied to a connection. The static local installs it
// once, even when several threads make the first call together.
void tolerateVanishingWindows() {
  static const bool installed = [] {
    XSetErrorHandler(ignoreVanishedWindows);
    return true;
  }();
  (void)installed;
}

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay(const std::string& name) {
  tolerateVanishingWindows();
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

// The raw bytes of a window property, empty when it is missing.
std::vector<unsigned char> property(Display* d, Window w, const char* name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> out;
  // The length counts 32-bit units, so at most 256 KiB are read.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actualType, &format, &items,
                         &after, &data) == Success &&
      data) {
    // Format 32 items arrive as long, so their unit is sizeof(long), 8 bytes on 64-bit Linux, and
    // not 4.
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    out.assign(data, data + items * unit);
    XFree(data);
  }
  return out;
}

// Gives the first item, or nothing when the property is missing or has another type.
std::optional<long> cardinal(Display* d, Window w, const char* name) {
  auto bytes = property(d, w, name, XA_CARDINAL);
  if (bytes.size() < sizeof(long)) return std::nullopt;
  return *reinterpret_cast<const long*>(bytes.data());
}

// The X test extension, looked up at run time: only its shared library is installed.
struct XTest {
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
  using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
  FakeMotion motion = nullptr;
  FakeButton button = nullptr;

  // Loads the library on first use and keeps it for the life of the process. If it or a symbol is
  // missing, the pointers stay null, which clickAt checks.
  static const XTest& get() {
    static const XTest api = [] {
      XTest t;
      if (void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)) {
        t.motion = reinterpret_cast<FakeMotion>(dlsym(lib, "XTestFakeMotionEvent"));
        t.button = reinterpret_cast<FakeButton>(dlsym(lib, "XTestFakeButtonEvent"));
      }
      return t;
    }();
    return api;
  }
};

// Prefers the UTF-8 title and falls back to the older WM_NAME when that is missing or empty.
std::string title(Display* d, Window w) {
  auto utf8 = property(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
  if (!utf8.empty()) return std::string(utf8.begin(), utf8.end());
  auto plain = property(d, w, "WM_NAME", XA_STRING);
  return std::string(plain.begin(), plain.end());
}

}  // namespace

// Looks at direct children of the root, so a window that a window manager has put into a frame is
// not among them. The first match in stacking order, from the bottom, wins.
std::optional<WindowId> findTopLevel(const std::string& display, int pid, const std::string& wanted) {
  auto d = openDisplay(display);
  if (!d) return std::nullopt;
  Window root = DefaultRootWindow(d.get()), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d.get(), root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<WindowId> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    // A window without a process id gives an empty optional, which is unequal to every pid.
    if (cardinal(d.get(), children[i], "_NET_WM_PID") == pid && title(d.get(), children[i]) == wanted) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

std::string textProperty(const std::string& display, WindowId window, const std::string& name) {
  auto d = openDisplay(display);
  if (!d) return {};
  auto bytes = property(d.get(), window, name.c_str(), XInternAtom(d.get(), "UTF8_STRING", False));
  return std::string(bytes.begin(), bytes.end());
}

bool isViewable(const std::string& display, WindowId window) {
  auto d = openDisplay(display);
  XWindowAttributes attrs{};
  return d && XGetWindowAttributes(d.get(), window, &attrs) && attrs.map_state == IsViewable;
}

// Menus and similar popups bypass the window manager, so the first visible override-redirect
// window of the process is taken. Its position is relative to the root, being a direct child.
std::optional<Geometry> findPopup(const std::string& display, int pid) {
  auto d = openDisplay(display);
  if (!d) return std::nullopt;
  Window root = DefaultRootWindow(d.get()), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d.get(), root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Geometry> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d.get(), children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
    if (cardinal(d.get(), children[i], "_NET_WM_PID") != pid) continue;
    found = Geometry{a.x, a.y, a.width, a.height};
  }
  if (children) XFree(children);
  return found;
}

Result<void> clickAt(const std::string& display, int x, int y, int button) {
  const XTest& xtest = XTest::get();
  if (!xtest.motion || !xtest.button) return fail("没有 X 测试扩展（libXtst）");
  auto d = openDisplay(display);
  if (!d) return fail("打不开 X 显示");
  // Moves the pointer first, because button events happen wherever it stands; -1 means the screen
  // it is on.
  xtest.motion(d.get(), -1, x, y, CurrentTime);
  xtest.button(d.get(), static_cast<unsigned>(button), True, CurrentTime);
  xtest.button(d.get(), static_cast<unsigned>(button), False, CurrentTime);
  // Returns after the server has processed the motion, press and release.
  XSync(d.get(), False);
  return {};
}

// Asks the program to close the window, as a title bar button would; the program decides what to
// do, so the window may still exist on return.
Result<void> requestClose(const std::string& display, WindowId window) {
  auto d = openDisplay(display);
  if (!d) return fail("打不开 X 显示");
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  if (!XSendEvent(d.get(), window, False, NoEventMask, &ev)) return fail("XSendEvent 失败");
  XSync(d.get(), False);
  return {};
}

}  // namespace vn::x11
