#pragma once
// A short-lived connection to the X server of $DISPLAY for the window code of the platform
// layer (finding, moving and dressing browser windows). Errors about windows that vanish in
// the meantime are expected: on these connections they are recorded, never fatal, and a caller
// asks failed() after the requests it cares about.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vn::platform::x11 {

class Connection {
 public:
  // Null without a reachable X server.
  static std::unique_ptr<Connection> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Waits for the server to have handled every request so far; true when one of them failed
  // since the last call.
  bool failed();
  // The server has gone away; nothing on this connection works any more.
  bool broken() const;

  // 32-bit properties (CARDINAL, WINDOW, ATOM): the values as the server holds them; empty when
  // missing or of another type.
  std::vector<long> longs(Window w, const char* name, Atom type) const;
  std::optional<long> cardinal(Window w, const char* name) const;
  // _NET_WM_NAME, else WM_NAME.
  std::string title(Window w) const;
  // WM_CLASS: instance name and class name.
  std::pair<std::string, std::string> windowClass(Window w) const;
  // The windows a window manager manages (_NET_CLIENT_LIST), else the root's children and
  // their children (clients of a window manager that publishes no list).
  std::vector<Window> topLevelClients() const;
  // The window manager's frame around a client (the root's child holding it); the client itself
  // when nothing reparented it.
  Window frameOf(Window client) const;
  // A window manager that follows the desktop conventions is running.
  bool hasWindowManager() const;

 private:
  explicit Connection(Display* display) : display_(display) {}
  Display* display_;
};

}  // namespace vn::platform::x11
