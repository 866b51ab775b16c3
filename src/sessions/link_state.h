#pragma once
// The link watch's decision: a game connection that has been silent too long is declared down,
// and the down flag clears only once frames are fresh again, so an account hovering around
// the limit is not flapped.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vn::sessions {

inline constexpr std::chrono::seconds kLinkTickPeriod{15};
inline constexpr std::chrono::seconds kLinkDownSilence{90};  // this much silence or more sets the flag
inline constexpr std::chrono::seconds kLinkUpSilence{20};    // less silence than this clears it

inline constexpr std::string_view kLinkDownReason = "与服务器断开（可能是网络异常或服务器维护）";
inline constexpr std::string_view kLinkRestoredLog = "与服务器的连接已恢复（重新收到服务器消息）";

// The new link-down flag. `last` is the time of the last inbound frame (as the monitor's
// LastInboundAt gives it), nullopt when none arrived yet: an account that never heard from the
// server keeps its flag.
bool linkDownState(std::optional<std::chrono::system_clock::time_point> last,
                   std::chrono::system_clock::time_point now, bool wasDown);

// Account log line for a link declared down after `silent` (whole seconds, truncated).
std::string linkDownLog(std::chrono::system_clock::duration silent);

}  // namespace vn::sessions
