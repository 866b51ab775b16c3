#include "selfupdate/recorded_start.h"

#include <cstdlib>

#include "base/append_file.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8_path.h"

namespace vn::selfupdate {

InstallerPlatform withRecordedStartFromEnvironment(InstallerPlatform platform) {
  const char* env = std::getenv("VN_UPDATE_INSTALLER_RECORD");
  const std::string record = env ? std::string(trimSpace(env)) : "";
  if (record.empty()) return platform;
  platform.installerStartable = nullptr;  // recording works wherever the program runs
  platform.startInstaller = [record](const platform::VerifiedInstaller& installer) -> Result<void> {
    logf("[更新] VN_UPDATE_INSTALLER_RECORD 已设置：不启动安装包，只记下 {}", pathToUtf8(installer.path));
    auto file = AppendFile::open(record);
    if (!file) return fail(file.error());
    return file->write(pathToUtf8(installer.path) + "\n");
  };
  return platform;
}

}  // namespace vn::selfupdate
