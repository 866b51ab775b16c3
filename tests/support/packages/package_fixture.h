#pragma once
// Injection packages made on the spot for tests, the fuzz target and the stand-in cloud: a
// complete asset set of a given version (files that pass the content checks, and a manifest
// with their digests), folders holding one, and ZIP archives built with libzip, including the
// hostile shapes a package may take (links, directories, odd names, duplicates).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vn::testsupport {

// Entry name under "assets/" → content; the four files of a package.
using AssetSet = std::map<std::string, std::string>;

// Panel, library and task list (each over 1 KiB with its marker and the tag inside, so that
// versions differ in content), and manifest.json with their digests and injectVersion.
AssetSet assetSet(const std::string& injectVersion, const std::string& tag = "");
// Rewrites manifest.json after a test changed the other files or wants another version.
void resealManifest(AssetSet& set, const std::string& injectVersion);
// Writes the set into dir (created).
void writeAssetDir(const std::filesystem::path& dir, const AssetSet& set);

struct ZipEntry {
  std::string name = {};
  std::string content = {};
  // Unix mode put in the external attributes (S_IFLNK | 0777 makes a link); none: libzip's.
  std::optional<uint32_t> unixMode = {};
  bool directory = false;
  // The name written instead of `name` after the archive is built (same length): how a
  // duplicate name, which libzip will not add, gets into an archive.
  std::string patchedName = {};
};

// Entries in order, deflated, with a fixed time stamp: the same entries give the same bytes.
std::string buildZip(const std::vector<ZipEntry>& entries);
// The four files of the set under "assets/".
std::vector<ZipEntry> packageEntries(const AssetSet& set);
std::string buildPackage(const AssetSet& set);

}  // namespace vn::testsupport
