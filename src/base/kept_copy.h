#pragma once
// A file the program cannot use is kept beside itself as a dated copy before anything may
// replace it, so the user can still look at (or mend) what it held.
#include <chrono>
#include <string>

#include "base/error.h"

namespace vn {

// Copies path to path + ".unreadable-<local date-time of now>" (replacing a copy of the same
// second) and returns the copy's path. The file itself stays where it is.
Result<std::string> keepUnreadableCopy(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace vn
