#include "selfupdate/update_cache.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/utf8_path.h"
#include "selfupdate/installer_names.h"
#include "selfupdate/version.h"

namespace vn::selfupdate {
namespace fs = std::filesystem;
namespace {

std::string comparable(std::string_view path, const InstallerPlatform& platform) {
  return platform.caseSensitivePaths ? std::string(path) : toLowerAscii(path);
}

std::string cleanedText(const fs::path& p) { return pathToUtf8(p.lexically_normal()); }

}  // namespace

fs::path updatesDir(const fs::path& dataDir) { return dataDir / "updates"; }

bool insideDir(const std::string& path, const std::string& dir, const InstallerPlatform& platform) {
  return startsWith(comparable(path, platform), comparable(dir, platform) + platform.separator());
}

bool samePath(const std::string& a, const std::string& b, const InstallerPlatform& platform) {
  return comparable(a, platform) == comparable(b, platform);
}

void cleanupUpdateCache(const fs::path& dataDir, std::string_view currentVersion, const InstallerPlatform& platform) {
  std::error_code ec;
  fs::directory_iterator it(updatesDir(dataDir), ec);
  if (ec) return;
  for (const auto& entry : it) {
    if (entry.is_directory(ec)) continue;
    const std::string name = pathToUtf8(entry.path().filename());
    const std::string version = installerVersion(name, platform);
    if (!version.empty() && compareVersions(version, currentVersion) > 0) continue;
    if (fs::remove(entry.path(), ec); ec) {
      logf("[更新] 清理历史安装包 {} 失败: {}（下次启动再清）", name, ec.message());
    } else {
      logf("[更新] 已清理历史安装包 {}", name);
    }
  }
}

void pruneUpdateDir(const fs::path& dir, const fs::path& keep, const InstallerPlatform& platform) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const std::string kept = cleanedText(keep);
  for (const auto& entry : it) {
    if (entry.is_directory(ec)) continue;
    if (samePath(cleanedText(entry.path()), kept, platform)) continue;
    const std::string name = pathToUtf8(entry.path().filename());
    if (fs::remove(entry.path(), ec); ec) {
      logf("[更新] 清理历史安装包 {} 失败: {}", name, ec.message());
    } else {
      logf("[更新] 已清理历史安装包 {}", name);
    }
  }
}

}  // namespace vn::selfupdate
