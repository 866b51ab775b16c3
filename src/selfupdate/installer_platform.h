#pragma once
// How the platform's installers differ: their extension (".exe" on Windows, ".deb" on Linux),
// how paths compare (Windows: "\" and any letter case; Linux: "/" and exact), and how an
// installer is started. One value, handed in, so that both forms are tested on any machine.
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"

namespace vn::selfupdate {

struct InstallerPlatform {
  std::string extension;            // with the dot, lower case
  bool caseSensitivePaths = true;   // also: "/" separates folders, else "\"
  // Starts the installer as a new process, not waited for.
  std::function<Result<void>(const std::filesystem::path&)> startInstaller;

  char separator() const { return caseSensitivePaths ? '/' : '\\'; }
  // "vn-desktop-setup-<version><extension>"
  std::string defaultInstallerName(std::string_view version) const;
};

}  // namespace vn::selfupdate
