#pragma once
// Names the calling thread for the system's tools (top -H, debuggers, /proc/<pid>/task/*/comm),
// so long-lived loops can be told apart; threads it starts afterwards inherit the name on Linux.
#include <string_view>

namespace vn::platform {

// Linux keeps the first 15 bytes. Failures are ignored: the name is only a help.
void nameThisThread(std::string_view name);

}  // namespace vn::platform
