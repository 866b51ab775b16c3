/*
 * Judges a link by the age of its last inbound message.
 */
#include "sessions/link_state.h"

#include <fmt/format.h>

namespace vn::sessions {

bool linkDownState(std::optional<std::chrono::system_clock::time_point> last,
                   std::chrono::system_clock::time_point now, bool wasDown) {
  if (!last) return wasDown;
  const auto silent = now - *last;
  if (silent >= kLinkDownSilence) return true;
  if (silent < kLinkUpSilence) return false;
  // Between 20 and 90 seconds the old flag stands: at 45 s a down link stays down and an up link
  // stays up.
  return wasDown;
}

std::string linkDownLog(std::chrono::system_clock::duration silent) {
  return fmt::format("已经 {} 秒没收到服务器消息（可能是网络异常或服务器维护），主动关闭游戏实例",
                     std::chrono::duration_cast<std::chrono::seconds>(silent).count());
}

}  // namespace vn::sessions
