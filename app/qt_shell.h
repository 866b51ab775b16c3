#pragma once
// The Shell the bridge object talks to, backed by the main window. It may outlive the window:
// after detach() every call does nothing, so late events from service threads are dropped.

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

 private:
  std::mutex mu_;
  MainWindow* window_;
};

}  // namespace vn::app
