#pragma once
// What the bridge object needs from the window shell. Every method may be called from any
// thread; the shell moves the work to its GUI thread. The window and icon operations have
// do-nothing defaults so that a shell without a window (tests) only implements what it records.
#include <functional>
#include <string>

#include "app/operation_table.h"

namespace vn::app {

// What the notification-area icon reports. The shell calls these on its own thread; none of
// them may block it.
struct TrayHandlers {
  std::function<void()> ready;     // the icon is up with its image, tooltip and menu
  std::function<void()> showMain;  // "显示主界面", or a click or double click on the icon
  std::function<void()> quit;      // "退出"
  std::function<void()> exited;    // the icon is gone; called once
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to the page; payload null for events without one.
  virtual void emitEvent(const std::string& name, const Json& payload) = 0;
  // Shows the main window again and brings it to the front.
  virtual void showWindow() = 0;

  // Takes the main window off the screen: hidden when the desktop has a notification area
  // to bring it back from, else only minimised. done(true) when it was hidden.
  virtual void hideWindow(std::function<void(bool hidden)> done) {
    if (done) done(false);
  }
  // Window frame and title bar in the dark or the light colours.
  virtual void setDarkTheme(bool /*dark*/) {}
  // Ends the program: the window is closed (the before-close hook is asked again) and the
  // shut-down hook runs.
  virtual void quit() {}

  // Puts up the notification-area icon and reports through the handlers.
  virtual void runTray(TrayHandlers handlers) {
    if (handlers.exited) handlers.exited();
  }
  // Asks the icon to go away; handlers.exited follows.
  virtual void quitTray() {}
  // A message from the notification-area icon (a balloon or the desktop's notification);
  // nothing when the icon is not up.
  virtual void showTrayMessage(const std::string& /*title*/, const std::string& /*text*/) {}
};

}  // namespace vn::app
