#pragma once
// What the bridge object needs from the window shell. Every method may be called from any
// thread; the shell moves the work to its GUI thread.
#include <string>

#include "app/operation_table.h"

namespace vn::app {

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to the page; payload null for events without one.
  virtual void emitEvent(const std::string& name, const Json& payload) = 0;
  // Shows the main window again and brings it to the front.
  virtual void showWindow() = 0;
};

}  // namespace vn::app
