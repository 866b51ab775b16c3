#pragma once
// The Shell the bridge object talks to, backed by the main window. It may outlive the window:
// after detach() every call does nothing, so late events from service threads are dropped.

#include <functional>
#include <mutex>

#include "app/main_window.h"
#include "app/shell.h"

namespace vn::app {

class QtShell : public Shell {
 public:
  explicit QtShell(MainWindow& window);
  void detach();

  void emitEvent(const std::string& name, const Json& payload) override;
  void showWindow() override;
  void hideWindow(std::function<void(bool hidden)> done) override;
  void setDarkTheme(bool dark) override;
  void quit() override;
  void runTray(TrayHandlers handlers) override;
  void quitTray() override;
  void showTrayMessage(const std::string& title, const std::string& text) override;

 private:
  // Runs work on the window's thread: at once when already there, else queued.
  void onWindowThread(std::function<void(MainWindow&)> work);

  std::mutex mu_;
  MainWindow* window_;
};

}  // namespace vn::app
