#pragma once
// A shell for bridge tests that look at logs and components rather than at what the page is sent.
#include "app/shell.h"

namespace vn::app {

class SilentShell : public Shell {
 public:
  void emitEvent(const std::string&, const Json&) override {}
  void showWindow() override {}
};

}  // namespace vn::app
