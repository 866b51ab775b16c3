#pragma once
// Hands a downloaded installer of this program to the system and returns at once: the
// installation outlives the program, which is expected to quit so that its files can be
// replaced.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::platform {

// The file-name extension of this platform's installer, dot included: ".exe" on Windows,
// ".deb" on Linux.
std::string_view installerExtension();

// Set, to the installation's exit status, in the environment of a program started again after
// its update failed to install.
inline constexpr const char* kInstallFailedVariable = "VN_UPDATE_INSTALL_FAILED";

// An installer as the program verified it. The file lies in a folder the user can write, so
// whatever other process the user runs can replace it after that check: the step that hands
// it to the system checks the bytes it starts against these again.
struct VerifiedInstaller {
  std::filesystem::path path;
  int64_t size = 0;       // bytes
  std::string sha256;     // 64 lower-case hexadecimal digits
  std::string signature;  // base64 signature over the digest; empty when the program has no key
};

// Whether startInstaller can hand an installer to the system here at all (Linux: the helper of
// the installed package is in place; Windows: always). Asked before the program stops its
// accounts for an update, so that a program that cannot install goes on running as it was.
Result<void> installerStartable();

// Windows: runs the installer program itself, without arguments, from a handle that lets no
// one write, rename or delete the file, after its bytes read through that handle matched.
// Linux: the installation helper of the installed package copies the package into a folder
// only root can reach, checks size, digest and signature there and installs that copy with
// the system's package tool (directly as root, otherwise through pkexec, which asks for an
// administrator's password); once this process has ended, the installed program is started
// again with this run's arguments, or after a failed installation this program, with
// kInstallFailedVariable set.
// Only a failure to start is reported; the installation is not waited for.
Result<void> startInstaller(const VerifiedInstaller& installer);

}  // namespace vn::platform
