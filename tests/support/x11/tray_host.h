#pragma once
// A notification area for tests: owns the system tray selection of the default screen of an
// X display (the freedesktop system tray protocol), takes in the icons that ask to be docked
// and can click them with the X test extension, as a person's mouse would.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/x11/x11_windows.h"

namespace vn::x11 {

class TrayHost {
 public:
  // display: a name like ":7"; empty for $DISPLAY.
  explicit TrayHost(std::string display) : displayName_(std::move(display)) {}
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Takes the selection (failing when another notification area holds it) and starts serving.
  Result<void> start();
  void stop();

  // Icon windows docked now, oldest first.
  std::vector<WindowId> icons() const;
  // A press and release of the mouse button (1 left, 3 right) in the middle of the icon.
  Result<void> click(WindowId icon, int button);

 private:
  void serve(std::stop_token stop);

  const std::string displayName_;
  void* display_ = nullptr;  // Display*, used only by the serving thread after start()
  WindowId manager_ = 0;
  mutable std::mutex mu_;
  std::vector<WindowId> icons_;
  std::jthread thread_;
};

}  // namespace vn::x11
