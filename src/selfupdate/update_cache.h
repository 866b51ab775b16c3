#pragma once
// The updates folder of the data directory: installers of newer releases survive restarts,
// everything else goes at the next start, and installing one clears out the others.
#include <filesystem>
#include <string>
#include <string_view>

#include "selfupdate/installer_platform.h"

namespace vn::selfupdate {

// <dataDir>/updates
std::filesystem::path updatesDir(const std::filesystem::path& dataDir);
// At start-up: keeps only installers of releases newer than the running one.
void cleanupUpdateCache(const std::filesystem::path& dataDir, std::string_view currentVersion,
                        const InstallerPlatform& platform);
// Removes every file of dir but keep (subfolders stay).
void pruneUpdateDir(const std::filesystem::path& dir, const std::filesystem::path& keep,
                    const InstallerPlatform& platform);
// path lies inside dir, as the platform compares paths (both absolute).
bool insideDir(const std::string& path, const std::string& dir, const InstallerPlatform& platform);
// The same file, as the platform compares paths.
bool samePath(const std::string& a, const std::string& b, const InstallerPlatform& platform);

}  // namespace vn::selfupdate
