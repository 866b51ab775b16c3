#include "platform/start_installer.h"

#include "platform/linux/installer_command.h"

namespace vn::platform {

std::string_view installerExtension() { return ".deb"; }

Result<void> startInstaller(const std::filesystem::path& installer) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installer, ec)) return failf("安装包不存在: {}", installer.string());
  auto started = linux_impl::launchInstaller(installer, linux_impl::systemInstallerCommand());
  if (!started) return fail(started.error());
  return {};
}

}  // namespace vn::platform
