#include "app/interrupted_writes.h"

#include <fmt/format.h>

#include "account/store.h"
#include "base/log.h"
#include "base/stale_temp_files.h"
#include "accounts/settings_file.h"

namespace vn::app {

void removeInterruptedWrites(const std::string& dataDir) {
  // The temporary names of the data directory's atomic writers.
  const std::vector<std::string> patterns = {account::kAccountsTempPattern,
                                             accounts::kSettingsTempPattern};
  auto r = removeStaleTempFiles(dataDir, patterns);
  if (!r) {
    logf("[app] 清理中断写入的临时文件失败: {}", r.error());
    return;
  }
  if (!r->removed.empty()) {
    logf("[app] 已删除 {} 个中断写入留下的临时文件: {}", r->removed.size(), fmt::join(r->removed, ", "));
  }
  for (const Error& e : r->failures) logf("[app] 清理中断写入的临时文件失败: {}", e);
}

}  // namespace vn::app
