#include "platform/start_installer.h"

#include <unistd.h>

#include "platform/linux/installer_command.h"

namespace vn::platform {

std::string_view installerExtension() { return ".deb"; }

Result<void> installerStartable() {
  // A program that was not installed from the package has no helper to install with.
  if (::access(linux_impl::kInstallHelper, X_OK) != 0) {
    return failf("找不到安装助手 {}：请先用安装包安装本程序", linux_impl::kInstallHelper);
  }
  return {};
}

Result<void> startInstaller(const VerifiedInstaller& installer) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installer.path, ec)) return failf("安装包不存在: {}", installer.path.string());
  if (auto startable = installerStartable(); !startable) return startable;
  auto started = linux_impl::launchInstaller(installer, linux_impl::systemInstallerCommand());
  if (!started) return fail(started.error());
  return {};
}

}  // namespace vn::platform
