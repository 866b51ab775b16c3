#include "packages/package_dirs.h"

namespace vn::packages {

PackageDirs PackageDirs::of(const std::filesystem::path& dataDir) {
  const auto root = dataDir / "desktop" / "pkg";
  return {root,
          root / "assets",
          root / "assets.new",
          root / "assets.old",
          root / "assets.del",
          root / "download",
          root / "stamp.json"};
}

}  // namespace vn::packages
