#pragma once
// An X server of a test's own (Xvfb), so that what the test puts on the desktop (a
// notification area, or none) meets nothing that other tests run meanwhile.
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/process.h"

namespace vn::x11 {

class PrivateDisplay {
 public:
  // screen: Xvfb's "WIDTHxHEIGHTxDEPTH".
  static Result<std::unique_ptr<PrivateDisplay>> start(const std::string& screen = "1280x800x24");
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":<number>", for $DISPLAY.
  const std::string& name() const { return name_; }

 private:
  PrivateDisplay(std::shared_ptr<platform::Process> server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  std::shared_ptr<platform::Process> server_;
  std::string name_;
};

}  // namespace vn::x11
