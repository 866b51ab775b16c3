#pragma once
// The file in which a browser started with --remote-debugging-port=0 reports the port it
// chose: "DevToolsActivePort" in its profile, "<port>\n/devtools/browser/<id>". Only the
// browser that owns the profile writes it, so the port read there is that browser's own,
// whatever other programs on the machine are starting at the same moment.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/process.h"

namespace vn::chrome {

inline constexpr std::string_view kDevToolsPortFile = "DevToolsActivePort";

// The port, once both lines are there: the browser writes the file in more than one step.
std::optional<int> parseDevToolsPortFile(std::string_view text);

// Waits until the browser reports its port in the profile. Fails when the browser ends
// first (with its exit status and last words) or when the timeout passes.
Result<int> waitForDevToolsPort(platform::Process& browser, const std::filesystem::path& profile,
                                std::chrono::milliseconds timeout);

}  // namespace vn::chrome
