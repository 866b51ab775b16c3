#pragma once
// Hands a downloaded installer of this program to the system and returns at once: the
// installation outlives the program, which is expected to quit so that its files can be
// replaced.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace vn::platform {

// The file-name extension of this platform's installer, dot included: ".exe" on Windows,
// ".deb" on Linux.
std::string_view installerExtension();

// Set, to the installation's exit status, in the environment of a program started again after
// its update failed to install.
inline constexpr const char* kInstallFailedVariable = "VN_UPDATE_INSTALL_FAILED";

// Windows: runs the installer program itself, without arguments.
// Linux: installs the package with the system's package tool (directly as root, otherwise
// through pkexec, which asks for an administrator's password); once this process has ended,
// the installed program is started again with this run's arguments, or after a failed
// installation this program, with kInstallFailedVariable set.
// Only a failure to start is reported; the installation is not waited for.
Result<void> startInstaller(const std::filesystem::path& installer);

}  // namespace vn::platform
