#pragma once
// Shows a folder in the desktop's file manager.
#include <string>

#include "base/error.h"

namespace vn::platform {

// Starts the file manager on path and returns without waiting for it; only a failure to
// start it is reported. The file manager is not tied to this program's lifetime.
Result<void> openFolder(const std::string& path);

}  // namespace vn::platform
