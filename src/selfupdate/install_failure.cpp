#include "selfupdate/install_failure.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <charconv>
#include <string>

#include "base/log.h"
#include "platform/start_installer.h"

namespace vn::selfupdate {
namespace {

void removeVariable(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace

std::optional<Notice> takeInstallFailure(std::string_view currentVersion) {
  const char* value = std::getenv(platform::kInstallFailedVariable);
  if (!value) return std::nullopt;
  const std::string status(value);
  removeVariable(platform::kInstallFailedVariable);
  int code = 0;
  const auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), code);
  if (ec != std::errc() || end != status.data() + status.size() || code <= 0) return std::nullopt;
  logf("[更新] 安装程序失败（退出码 {}），已重新打开当前版本 {}", code, currentVersion);
  return Notice{"update-not-installed",
                fmt::format("更新没有安装成功（安装程序退出码 {}），仍在使用 {}。可以在「版本」里重新安装；"
                            "没有管理员权限或取消了密码确认时也会这样。",
                            code, currentVersion)};
}

}  // namespace vn::selfupdate
