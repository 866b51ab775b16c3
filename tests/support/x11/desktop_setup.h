#pragma once
// What a test puts on its private X display to look like a desktop: a window manager that
// frames windows and publishes work areas (openbox), monitors laid out on the one screen
// (XRandR), a panel that reserves a strip, and browser windows; and how a person would see a
// window afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"
#include "support/x11/x11_windows.h"

namespace vn::x11 {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};
std::string describe(const Rect& r);

// openbox on the display, ready once it has announced itself on the root window.
Result<std::shared_ptr<platform::Process>> startWindowManager(const std::string& display);
// Replaces the screen's monitors by these (the first one primary).
Result<void> setMonitors(const std::string& display, const std::vector<Rect>& monitors);
// A dock window along the top edge that reserves `height` pixels of the screen width; the
// window manager takes it out of the work area. Lives until the connection it returns ends.
struct Panel {
  virtual ~Panel() = default;
};
Result<std::unique_ptr<Panel>> showTopPanel(const std::string& display, int height);

// A visible Chromium with its own profile folder, on the display of $DISPLAY.
Result<std::shared_ptr<platform::Process>> startBrowser(const std::string& profileDir);

// The outer rectangle of what is drawn for a top-level window: the frame a window manager put
// around it (borders included), else the window itself.
std::optional<Rect> visibleFrame(const std::string& display, WindowId client);
// WM_CLASS: instance and class name.
std::pair<std::string, std::string> windowClass(const std::string& display, WindowId window);
// _NET_WM_ICON as 32-bit values.
std::vector<uint32_t> iconProperty(const std::string& display, WindowId window);
// What a browser does when it sets its own class and icon again.
void overwriteClassAndIcon(const std::string& display, WindowId window, const std::string& className);

// What the screen shows, 8-bit RGB row by row.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
std::optional<Screenshot> captureScreen(const std::string& display);

// Moves the window's frame by the window manager's rules (or the window, without one).
void moveTo(const std::string& display, WindowId client, int x, int y);
// Asks the window manager to maximise / minimise the window.
void maximise(const std::string& display, WindowId client);
void minimise(const std::string& display, WindowId client);
// The window is mapped and all its ancestors are (a minimised window is not).
bool viewable(const std::string& display, WindowId client);

}  // namespace vn::x11
