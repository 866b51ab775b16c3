#pragma once
// After an update that did not install, the installer starts this program again with the
// installation's exit status in its environment: the user learns that the update is not in
// place rather than finding the old version without a word.
#include <optional>
#include <string_view>

#include "base/notice.h"

namespace vn::selfupdate {

// The notice for a failed installation reported in this process's environment, which it
// removes so that nothing started from here inherits it; none when there was no such report.
// Reads and changes the environment: call it before other threads start.
std::optional<Notice> takeInstallFailure(std::string_view currentVersion);

}  // namespace vn::selfupdate
