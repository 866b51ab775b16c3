#pragma once
// Looks at and acts on the top-level windows of an X display (a name like ":7"; empty for
// $DISPLAY), the way a window manager would. Each call opens its own short connection.
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace vn::x11 {

// Makes X errors about windows that have just gone harmless for the whole test program.
void tolerateVanishingWindows();

using WindowId = unsigned long;

// A top-level window of the process (_NET_WM_PID) whose title (_NET_WM_NAME, else WM_NAME) is
// `title`; the first one found.
std::optional<WindowId> findTopLevel(const std::string& display, int pid, const std::string& title);
// A text property of the window (UTF8_STRING), empty when it has none.
std::string textProperty(const std::string& display, WindowId window, const std::string& name);
// Mapped and viewable.
bool isViewable(const std::string& display, WindowId window);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
};
// A viewable pop-up (override-redirect top-level, e.g. a menu) of the process.
std::optional<Geometry> findPopup(const std::string& display, int pid);
// A press and release of the mouse button (1 left, 3 right) at a point of the root window,
// through the X test extension: the events arrive as from a real mouse.
Result<void> clickAt(const std::string& display, int x, int y, int button);
// What the close button of a window manager does: WM_DELETE_WINDOW to the window.
Result<void> requestClose(const std::string& display, WindowId window);

}  // namespace vn::x11
