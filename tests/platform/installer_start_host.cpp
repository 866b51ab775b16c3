// Stand-in for the desktop program handing a package to the installer: starts the installer
// shell with a fake installation that waits for a "go" file in the record folder, prints the
// shell's id and ends at once, as the program does before its files are replaced.
//   installer_start_host <package> <record-folder>
#include <cstdio>

#include <unistd.h>

#include "platform/linux/installer_command.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[2];
  vn::platform::linux_impl::InstallerCommand command;
  command.install = {"/bin/sh", "-c", R"(while [ ! -e "$0/go" ]; do sleep 0.05; done; printf %s "$1" > "$0/installed")", dir};
  command.restart = {"/bin/sh", "-c", R"(printf %s "$1" > "$0/restarted")", dir, "again"};
  command.waitForPid = static_cast<int>(::getpid());
  auto shell = vn::platform::linux_impl::launchInstaller({.path = argv[1], .size = 1, .sha256 = std::string(64, '0'), .signature = ""}, command);
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().message().c_str());
    return 1;
  }
  std::printf("%d\n", (*shell)->pid());
  return 0;
}
