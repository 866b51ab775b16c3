/*
 * Finds a browser's window by process id and moves it, passing both steps to the shared Screens
 * object.
 */
#pragma once
// The window placement a batch start uses, over the desktop's screens.
#include <memory>

#include "tiling/screens.h"
#include "tiling/window_placer.h"

namespace vn::tiling {

class NativeWindowPlacer final : public WindowPlacer {
 public:
  explicit NativeWindowPlacer(std::shared_ptr<Screens> screens = nativeScreens()) : screens_(std::move(screens)) {}

  ScreenRect primaryWorkArea() override { return screens_->primaryWorkArea().rect; }
  bool placeBrowserWindow(int pid, const ScreenRect& cell) override {
    const platform::WindowId window = screens_->findBrowserWindow(pid);
    // Without a window, nothing is moved and the caller gets false.
    return window != 0 && screens_->placeWindow(window, cell);
  }

 private:
  const std::shared_ptr<Screens> screens_;
};

}  // namespace vn::tiling
