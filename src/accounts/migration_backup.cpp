/*
 * Reads a file whole and writes its content to a stamped sibling, reporting failure by an empty
 * path.
 */
#include "accounts/migration_backup.h"

#include <filesystem>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8_path.h"

namespace vn::accounts {

std::string migrationStamp(std::chrono::system_clock::time_point now) { return formatLocal(now, "%Y%m%d-%H%M%S"); }

std::string backupFile(const std::string& path, std::string_view tag, std::chrono::system_clock::time_point now) {
  auto bytes = readFile(path);
  if (!bytes) {
    // A missing file is normal, for example when no settings were ever saved, so it is not logged.
    if (!bytes.error().is(errNotExist())) logf("[迁移] 备份 {} 失败: {}", path, bytes.error());
    return {};
  }
  const std::string backup = fmt::format("{}.bak-{}-{}", path, tag, migrationStamp(now));
  std::error_code ec;
  if (std::filesystem::exists(pathFromUtf8(backup), ec)) return backup;
  // Mode 0600 because accounts.json holds login tokens. The folder must exist already, since the
  // source was just read from it.
  if (auto written = writeFileAtomic(backup, *bytes, {.mode = 0600, .createDir = false}); !written) {
    logf("[迁移] 备份 {} 失败: {}", path, written.error());
    return {};
  }
  logf("[迁移] 已备份 {} → {}", pathToUtf8(pathFromUtf8(path).filename()), pathToUtf8(pathFromUtf8(backup).filename()));
  return backup;
}

}  // namespace vn::accounts
