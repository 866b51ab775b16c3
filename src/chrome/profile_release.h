#pragma once
// Whether a browser has let go of a profile directory. Windows refuses to rename or delete a
// folder a browser still uses, so there the operation itself is the test. On Linux both
// succeed at once while the browser and its helper processes may still be writing into the
// folder, so a move or removal first waits until the browser has been reaped and no process
// names the folder as its --user-data-dir.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/error.h"

namespace vn::platform {
class Process;
}

namespace vn::chrome {

// How long a move or removal waits for a browser that was just stopped (or closed by the
// user) to be gone.
inline constexpr std::chrono::seconds kProfileReleaseWait{10};

// The --user-data-dir values of every running process (empty where the platform locks
// profiles itself).
Result<std::unordered_set<std::string>> profilesInUseByProcesses();

// True once browser (may be null) has been reaped and no process uses profilePath; false
// when that did not happen within timeout.
bool waitProfileReleased(std::string_view profilePath, const std::shared_ptr<platform::Process>& browser,
                         std::chrono::milliseconds timeout);

}  // namespace vn::chrome
