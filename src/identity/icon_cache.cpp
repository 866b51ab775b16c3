#include "identity/icon_cache.h"

#include <cctype>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/log.h"
#include "identity/ico_file.h"
#include "identity/icon_names.h"

namespace vn::identity {

namespace fs = std::filesystem;

IconCache::IconCache(const std::string& dataDir, Download download)
    : dir_((fs::path(dataDir) / "desktop" / "avatars").string()), download_(std::move(download)) {}

Result<AccountIcon> IconCache::accountIcon(const account::Account& account) const {
  if (account.Avatar.empty()) return fail("账号没有头像");
  const std::string tag = avatarTag(account.Avatar);
  const std::string key = iconKey(account);
  const std::string name = iconFileName(key, tag);
  AccountIcon icon{applicationId(key, tag), (fs::path(dir_) / name).string()};
  std::error_code ec;
  if (fs::exists(icon.icoPath, ec)) return icon;

  if (auto made = makeDirs(dir_); !made) return fail(made.error());
  auto raw = download_(account.Avatar);
  if (!raw) return fail(raw.error());
  auto ico = BuildICO(*raw);
  if (!ico) return failWrap("头像不是可识别的图片", ico.error());
  // A temporary name of its own per writer: two builds of one icon at once do not mix.
  if (auto written = writeFileAtomic(icon.icoPath, *ico, {.mode = 0644, .tempPattern = name + ".*.tmp"}); !written) {
    return fail(written.error());
  }
  removeOlderIcons(key, name);
  return icon;
}

namespace {

// "<key>-<8 hex digits>.ico": the key itself may hold '-', so a looser pattern would also take
// the icons of an account whose key merely begins with this one.
bool isIconOf(const std::string& name, const std::string& key) {
  constexpr size_t kTagLength = 8;
  if (name.size() != key.size() + 1 + kTagLength + 4 || !name.starts_with(key + "-") || !name.ends_with(".ico")) {
    return false;
  }
  for (size_t i = key.size() + 1; i < key.size() + 1 + kTagLength; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

void IconCache::removeOlderIcons(const std::string& key, const std::string& keep) const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == keep || !isIconOf(name, key)) continue;
    std::error_code removeError;
    if (!fs::remove(entry.path(), removeError) && removeError) {
      logf("[资料] 删除旧头像图标失败: {}: {}", name, removeError.message());
    }
  }
}

}  // namespace vn::identity
