#pragma once
// What a batch start needs from the desktop to put each new browser window into its cell: the
// primary monitor's work area and a native move of a browser's top-level window, found by the
// browser's process id.
#include <optional>

#include "tiling/screen_rect.h"

namespace vn::tiling {

class WindowPlacer {
 public:
  virtual ~WindowPlacer() = default;

  // The primary monitor's work area; falls back to the whole screen, then to 1920×1080.
  virtual ScreenRect primaryWorkArea() = 0;
  // Finds the browser's top-level window and moves its visible frame into the cell. False when
  // no such window exists yet or the move failed; the caller may try again.
  virtual bool placeBrowserWindow(int pid, const ScreenRect& cell) = 0;
};

}  // namespace vn::tiling
