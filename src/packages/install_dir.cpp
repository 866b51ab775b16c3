#include "packages/install_dir.h"

#include <filesystem>

#include "inject/assets.h"

namespace vn::packages {
namespace {

namespace fs = std::filesystem;

Error fsError(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return Error(fmt::format("{} {}: {}", op, path.string(), ec.message()));
}

Result<void> removeAll(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail(fsError("remove", dir, ec));
  return {};
}

void step(const SwapStep& reached, std::string_view name) {
  if (reached) reached(name);
}

}  // namespace

Result<void> removeDir(const PackageDirs& dirs, const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) return {};
  if (auto r = removeAll(dirs.trash); !r) return r;
  fs::rename(dir, dirs.trash, ec);
  if (ec) return removeAll(dir);
  return removeAll(dirs.trash);
}

Result<void> installDir(const PackageDirs& dirs, const SwapStep& reached) {
  step(reached, "remove old");
  if (auto r = removeAll(dirs.assetsOld); !r) return r;
  std::error_code ec;
  const bool hadAssets = fs::exists(dirs.assets, ec);
  if (hadAssets) {
    step(reached, "move aside");
    fs::rename(dirs.assets, dirs.assetsOld, ec);
    if (ec) return failWrap("旧资源目录让位失败", fsError("rename", dirs.assets, ec));
  }
  step(reached, "move in");
  fs::rename(dirs.assetsNew, dirs.assets, ec);
  if (ec) {
    const Error cause = fsError("rename", dirs.assetsNew, ec);
    std::error_code back;
    if (hadAssets) fs::rename(dirs.assetsOld, dirs.assets, back);
    (void)removeAll(dirs.assetsNew);
    return failWrap("新资源目录启用失败", cause);
  }
  step(reached, "remove old after");
  (void)removeAll(dirs.assetsOld);
  return {};
}

bool restoreInterruptedSwap(const PackageDirs& dirs) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dirs.assets, ec)) || !fs::is_directory(dirs.assetsOld, ec)) return false;
  if (!inject::VerifyAssetsDir(dirs.assetsOld)) return false;
  fs::rename(dirs.assetsOld, dirs.assets, ec);
  return !ec;
}

}  // namespace vn::packages
