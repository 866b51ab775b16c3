/*
 * Sweeps a data directory and its desktop subfolder for leftover temporary files, matching names
 * against patterns that the account, settings and sign-in code supply, and logs the outcome.
 */
#include "app/interrupted_writes.h"

#include <fmt/format.h>

#include "account/store.h"
#include "base/log.h"
#include "base/stale_temp_files.h"
#include "accounts/settings_file.h"
#include "cloud/signin_files.h"

namespace vn::app {

namespace {

// A failed sweep is only logged, so the caller still goes on to its next folder. One sweep can log
// both removed files and failures.
void removeIn(const std::string& dir, const std::vector<std::string>& patterns) {
  auto r = removeStaleTempFiles(dir, patterns);
  if (!r) {
    logf("[app] 清理中断写入的临时文件失败: {}", r.error());
    return;
  }
  if (!r->removed.empty()) {
    logf("[app] 已删除 {} 个中断写入留下的临时文件: {}", r->removed.size(), fmt::join(r->removed, ", "));
  }
  for (const Error& e : r->failures) logf("[app] 清理中断写入的临时文件失败: {}", e);
}

}  // namespace

void removeInterruptedWrites(const std::string& dataDir) {
  // The temporary names of the data directory's atomic writers, and of the sign-in folder's.
  removeIn(dataDir, {account::kAccountsTempPattern, accounts::kSettingsTempPattern});
  removeIn(dataDir + "/desktop", cloud::signInTempPatterns());
}

}  // namespace vn::app
