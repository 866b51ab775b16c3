#pragma once
// Why an online account's browser went away, in the words the task log and the health
// journal give: a crash, a window the user closed, or a DevTools connection lost to a browser
// that still runs.
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vn::sessions {

inline constexpr std::string_view kBrowserCrashedReason = "浏览器崩溃";
inline constexpr std::string_view kBrowserExitedReason = "浏览器意外退出";
inline constexpr std::string_view kWindowClosedReason = "浏览器窗口已关闭";
inline constexpr std::string_view kDevToolsLostReason = "与浏览器的调试连接已断开";

// `exit` is how the browser's process ended, nullopt while it still runs.
std::string browserEndReason(bool headless, const std::optional<platform::ExitStatus>& exit);

}  // namespace vn::sessions
