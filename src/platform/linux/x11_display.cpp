/*
 * Opens connections to the X server and answers questions about windows from their properties and
 * the window tree. open() installs the process-wide error handlers once and enters the new
 * connection in a map guarded by gErrorsMu; the handlers look a connection up there and set its
 * flags, which failed() and broken() read. The window queries turn a failed Xlib call into an
 * empty or fallback result, so a caller that must tell a missing property from a vanished window
 * asks failed() afterwards.
 */
#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace vn::platform::x11 {

namespace {

// Xlib has one error handler per process. Errors on our own connections are recorded for
// failed(); those of any other connection (a toolkit's) go on to the handler that was there.
std::mutex gErrorsMu;
struct ConnectionState {
  bool failed = false;  // a request failed since the last look
  bool broken = false;  // the server went away
};
// Allocated once and never freed, so the handlers can still use it while static objects are being
// destroyed at exit.
std::unordered_map<Display*, ConnectionState>* gOwnConnections = nullptr;
XErrorHandler gPreviousHandler = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lk(gErrorsMu);
    if (auto it = gOwnConnections->find(display); it != gOwnConnections->end()) {
      it->second.failed = true;
      return 0;
    }
  }
  // The lock is released by now, so a previous handler that leads back into this code cannot
  // deadlock on gErrorsMu.
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// A server that goes away (a test's private display, the end of a desktop session) ends the
// process by default, from this handler or from the connection's exit handler. On our
// connections both only record it: every later request fails instead.
int recordServerGone(Display* display) {
  {
    std::lock_guard lk(gErrorsMu);
    if (auto it = gOwnConnections->find(display); it != gOwnConnections->end()) {
      it->second.broken = true;
      return 0;
    }
  }
  return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

// Xlib calls this after recordServerGone returns. Its default exit handler would end the process
// there; an empty one lets the failed Xlib call return to its caller.
void serverGone(Display*, void*) {}

void installErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The map must exist before the handlers are set, because they dereference it without a null
    // check.
    gOwnConnections = new std::unordered_map<Display*, ConnectionState>();
    gPreviousHandler = XSetErrorHandler(recordError);
    gPreviousIOHandler = XSetIOErrorHandler(recordServerGone);
  });
}

}  // namespace

std::unique_ptr<Connection> Connection::open() {
  installErrorHandler();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  {
    std::lock_guard lk(gErrorsMu);
    (*gOwnConnections)[display] = {};
  }
  XSetIOErrorExitHandler(display, serverGone, nullptr);
  return std::unique_ptr<Connection>(new Connection(display));
}

bool Connection::broken() const {
  std::lock_guard lk(gErrorsMu);
  auto it = gOwnConnections->find(display_);
  return it != gOwnConnections->end() && it->second.broken;
}

Connection::~Connection() {
  // The map entry outlives this call on purpose: closing still syncs with the server, and errors
  // of the last requests arrive then. Without the entry they would go to the previous handler,
  // which by default ends the process.
  XCloseDisplay(display_);
  std::lock_guard lk(gErrorsMu);
  gOwnConnections->erase(display_);
}

// A failed request is reported once, as reading the flag clears it: after one bad request the
// first call returns true and the next false. A broken connection returns true on every call.
bool Connection::failed() {
  if (broken()) return true;
  // Requests are buffered and their errors arrive later, so the flag says nothing before this
  // round trip. gErrorsMu must not be held here, since recordError locks it from inside this call.
  XSync(display_, False);
  std::lock_guard lk(gErrorsMu);
  auto& state = (*gOwnConnections)[display_];
  // broken is read again because the server may have gone away during XSync.
  return std::exchange(state.failed, false) || state.broken;
}

std::vector<long> Connection::longs(Window w, const char* name, Atom type) const {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // The length counts 32-bit units, so at most 1,048,576 items (4 MiB on the server) are read.
  if (XGetWindowProperty(display_, w, atom(name), 0, 1 << 20, False, type, &actualType, &format, &items, &after,
                         &data) == Success &&
      data) {
    // A property of another type still yields Success, with its real type and no items.
    if (format == 32 && actualType == type) {
      const auto* values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
      out.assign(values, values + items);
    }
    // Due even when the type did not match, as Xlib allocates a buffer for an empty value too.
    XFree(data);
  }
  return out;
}

std::optional<long> Connection::cardinal(Window w, const char* name) const {
  auto values = longs(w, name, XA_CARDINAL);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::string Connection::title(Window w) const {
  auto text = [&](const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, atom(name), 0, 4096, False, type, &actualType, &format, &items, &after,
                           &data) == Success &&
        data) {
      if (format == 8) out.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
    return out;
  };
  std::string utf8 = text("_NET_WM_NAME", atom("UTF8_STRING"));
  // AnyPropertyType accepts WM_NAME in whatever encoding it was stored; the bytes are passed on
  // unconverted and need not be UTF-8.
  return utf8.empty() ? text("WM_NAME", AnyPropertyType) : utf8;
}

std::pair<std::string, std::string> Connection::windowClass(Window w) const {
  XClassHint hint{};
  std::pair<std::string, std::string> out;
  if (XGetClassHint(display_, w, &hint)) {
    if (hint.res_name) out.first = hint.res_name;
    if (hint.res_class) out.second = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return out;
}

std::vector<Window> Connection::topLevelClients() const {
  auto listed = longs(root(), "_NET_CLIENT_LIST", XA_WINDOW);
  // A missing list and an empty one look the same here, so both lead to the tree walk below.
  if (!listed.empty()) return {listed.begin(), listed.end()};
  std::vector<Window> out;
  auto children = [&](Window parent) {
    Window rootReturn = 0, parentReturn = 0, *kids = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display_, parent, &rootReturn, &parentReturn, &kids, &count) && kids) {
      list.assign(kids, kids + count);
      XFree(kids);
    }
    return list;
  };
  for (Window top : children(root())) {
    out.push_back(top);
    // A child of the root without a process id may be a frame with the client one level below.
    // Both levels are listed, so the result can hold windows that are not clients.
    if (!cardinal(top, "_NET_WM_PID")) {
      for (Window inner : children(top)) out.push_back(inner);
    }
  }
  return out;
}

Window Connection::frameOf(Window client) const {
  Window current = client;
  // Climbs until the parent is the root. For a client in a frame, the first pass moves to the
  // frame and the second returns it; an unframed client is returned in the first pass. The bound
  // ends the climb after 8 levels.
  for (int depth = 0; depth < 8; ++depth) {
    Window rootReturn = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;
    // If a window on the way vanishes, the answer is the client, not the ancestor reached so far.
    if (!XQueryTree(display_, current, &rootReturn, &parent, &kids, &count)) return client;
    if (kids) XFree(kids);
    if (parent == rootReturn || parent == 0) return current;
    current = parent;
  }
  return current;
}

bool Connection::hasWindowManager() const {
  auto check = longs(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return !check.empty() && check.front() != 0;
}

}  // namespace vn::platform::x11
