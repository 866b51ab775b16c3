/*
 * Hands the cleanup to the browser manager and passes on its count or error; a count of zero is
 * not logged.
 */
#include "desktop/orphan_cleanup.h"

#include "base/log.h"
#include "chrome/manager.h"

namespace vn::desktop {

Result<int> CleanOrphanChromes(chrome::Manager& browsers) {
  auto killed = browsers.KillOrphans();
  if (!killed) {
    logf("[清理] 扫描残留游戏窗口失败: {}", killed.error());
    return fail(killed.error());
  }
  if (*killed > 0) logf("[清理] 已关闭 {} 个残留的游戏窗口", *killed);
  return *killed;
}

}  // namespace vn::desktop
