#pragma once
// Runs the desktop window shell until it ends: single-instance check, main window, the
// bridge object's hooks. A later copy on the same data directory hands over and returns at
// once.
#include <string>

#include "base/error.h"

namespace vn::app {

class App;

Result<void> runDesktopShell(int& argc, char** argv, App& app, const std::string& dataDir,
                             const std::string& instanceID);

}  // namespace vn::app
