// vn-desktop-install-update <package> <size> <sha256> <signature or "-">: installs, as root,
// an update package the program verified, from a copy that it verifies again itself. The
// program runs it through pkexec; everything it does is in selfupdate/linux/root_install.h.
#include <string>
#include <vector>

#include "selfupdate/linux/root_install.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vn::selfupdate::rootinstall::runHelper(args, vn::selfupdate::rootinstall::installedTools());
}
