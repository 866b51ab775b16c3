// vn-desktop: resolves the data directory, opens the log, and runs the desktop shell with the
// bridge object until the window shell ends.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/desktop_shell.h"
#include "app/startup_paths.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/log_file.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string dataDir = vn::app::resolveDataDir(vn::app::dataDirOverride(args), vn::app::currentExecutablePath());
  auto closeLog = vn::log::setupLogFile(dataDir);
  vn::logf("[vn-desktop] 数据目录: {}", dataDir);
  // A failure here shows up in the first file operation that needs the folder.
  (void)vn::makeDirs(dataDir, 0755);

  vn::app::App app(dataDir);
  const std::string instanceID = vn::app::singleInstanceID(dataDir);
  if (auto r = vn::app::runDesktopShell(argc, argv, app, dataDir, instanceID); !r) {
    vn::logf("启动失败: {}", r.error());
    return 1;
  }
  closeLog();
  return 0;
}
