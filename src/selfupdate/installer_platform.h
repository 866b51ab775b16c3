#pragma once
// How the platform's installers differ: their extension (".exe" on Windows, ".deb" on Linux),
// how paths compare (Windows: "\" and any letter case; Linux: "/" and exact), and how an
// installer is started. One value, handed in, so that both forms are tested on any machine.
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "platform/start_installer.h"

namespace vn::selfupdate {

struct InstallerPlatform {
  std::string extension;            // with the dot, lower case
  bool caseSensitivePaths = true;   // also: "/" separates folders, else "\"
  // Starts the installer as a new process, not waited for; the step that hands it to the
  // system checks its bytes against the verified size, digest and signature again.
  std::function<Result<void>(const platform::VerifiedInstaller&)> startInstaller;
  // Whether startInstaller can work here at all; none: it can.
  std::function<Result<void>()> installerStartable;

  char separator() const { return caseSensitivePaths ? '/' : '\\'; }
  // "vn-desktop-setup-<version><extension>"
  std::string defaultInstallerName(std::string_view version) const;
};

}  // namespace vn::selfupdate
