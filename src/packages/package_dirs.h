#pragma once
// The package root (<data dir>/desktop/pkg) and what lives in it. Between checks it holds at
// most "assets" and "stamp.json"; the others exist only while a check runs.
#include <filesystem>

namespace vn::packages {

struct PackageDirs {
  std::filesystem::path root;
  std::filesystem::path assets;     // the installed package, searched before the shipped assets
  std::filesystem::path assetsNew;  // extraction target
  std::filesystem::path assetsOld;  // the previous "assets" while the new one takes its place
  std::filesystem::path trash;      // a directory on its way out (renamed first, then removed)
  std::filesystem::path download;   // downloads in progress
  std::filesystem::path stamp;      // record of the last install

  static PackageDirs of(const std::filesystem::path& dataDir);
};

}  // namespace vn::packages
