#pragma once
// The detached shell that installs a package and then starts the installed program again.
// The package path and every word travel as the shell's arguments, never inside its script,
// so no file name can become shell syntax.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"
#include "platform/start_installer.h"

namespace vn::platform::linux_impl {

// Where the package puts the program.
inline constexpr const char* kInstalledProgram = "/opt/vn-desktop/vn-desktop";
// Where the package puts its installation helper, owned by root. Always this path, never one
// beside a program started from elsewhere: what runs as root must be a file only root wrote.
inline constexpr const char* kInstallHelper = "/opt/vn-desktop/libexec/vn-desktop-install-update";

// The helper's arguments after the install words: the package's absolute path, its size, its
// digest and its signature ("-" when there is none).
Result<std::vector<std::string>> installHelperArguments(const VerifiedInstaller& package);

struct InstallerCommand {
  // Run with installHelperArguments() appended.
  std::vector<std::string> install{};
  // Run in place of the shell after a successful installation, once waitForPid has ended;
  // empty: nothing is run.
  std::vector<std::string> restart{};
  // Run in place of the shell after a failed installation, once waitForPid has ended, with
  // kInstallFailedVariable set to the installation's exit status; empty: nothing is run.
  std::vector<std::string> restartAfterFailure{};
  // The process whose end a restart waits for (at most two minutes); 0: none.
  int waitForPid = 0;
};

// kInstallHelper as root, otherwise through pkexec. Once this process has ended, a successful
// installation starts kInstalledProgram with this process's arguments; a failed one (refused,
// cancelled at the password prompt, no authentication agent) starts this very program again
// with them, so the user is not left without it.
InstallerCommand systemInstallerCommand();

// Starts the shell in a process group of its own, not bound to this program's lifetime.
Result<std::shared_ptr<Process>> launchInstaller(const VerifiedInstaller& package, const InstallerCommand& command);

}  // namespace vn::platform::linux_impl
