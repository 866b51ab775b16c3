#include "platform/linux/installer_command.h"

#include <unistd.h>

#include <filesystem>

#include "platform/linux/process_tree.h"

namespace vn::platform::linux_impl {
namespace {

// Arguments: <pid to wait for> <failure variable> <number of install words> <number of restart
// words> <install words...> <restart words...> <restart-after-failure words...>.
// `first` runs the first n words as a command (in place of the shell when replace=1), keeping
// them by rotating every word once through the list.
constexpr const char* kScript = R"(pid=$1 failed=$2 n=$3 r=$4
shift 4
replace=0
first() {
  i=0
  for w do
    shift
    [ "$i" -lt "$n" ] && set -- "$@" "$w"
    i=$((i + 1))
  done
  [ "$replace" = 1 ] && exec "$@"
  "$@"
}
first "$@"
status=$?
shift "$n"
[ $# -gt 0 ] || exit "$status"
waited=0
while [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 120 ]; do
  sleep 1
  waited=$((waited + 1))
done
if [ "$status" -eq 0 ]; then
  [ "$r" -gt 0 ] || exit 0
  n=$r replace=1
  first "$@"
fi
shift "$r"
[ $# -gt 0 ] || exit "$status"
export "$failed=$status"
exec "$@"
)";

// The running program's own file, for starting it again.
std::string ownProgram() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

// This run's arguments after the program's name.
std::vector<std::string> ownArguments() {
  auto args = readCmdline("self");
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace

InstallerCommand systemInstallerCommand() {
  // pkexec clears the environment and asks for an administrator's password; the helper
  // trusts none of its callers' files and checks what it installs itself.
  std::vector<std::string> install = {kInstallHelper};
  if (::geteuid() != 0) install.insert(install.begin(), "/usr/bin/pkexec");
  InstallerCommand command;
  command.install = std::move(install);
  command.restart = {kInstalledProgram};
  if (std::string self = ownProgram(); !self.empty()) command.restartAfterFailure = {self};
  for (const auto& arg : ownArguments()) {
    command.restart.push_back(arg);
    if (!command.restartAfterFailure.empty()) command.restartAfterFailure.push_back(arg);
  }
  command.waitForPid = static_cast<int>(::getpid());
  return command;
}

Result<std::vector<std::string>> installHelperArguments(const VerifiedInstaller& package) {
  std::error_code ec;
  // An absolute path also cannot pass for an option.
  std::filesystem::path absolute = std::filesystem::absolute(package.path, ec);
  if (ec) return failf("安装包路径无效: {}", package.path.string());
  return std::vector<std::string>{absolute.lexically_normal().string(), std::to_string(package.size), package.sha256,
          package.signature.empty() ? "-" : package.signature};
}

Result<std::shared_ptr<Process>> launchInstaller(const VerifiedInstaller& package, const InstallerCommand& command) {
  if (command.install.empty()) return fail("安装命令为空");
  auto packageWords = installHelperArguments(package);
  if (!packageWords) return fail(packageWords.error());
  SpawnRequest request{.executable = "/bin/sh"};
  request.args = {"-c",
                  kScript,
                  "sh",
                  std::to_string(command.waitForPid),
                  kInstallFailedVariable,
                  std::to_string(command.install.size() + packageWords->size()),
                  std::to_string(command.restart.size())};
  request.args.insert(request.args.end(), command.install.begin(), command.install.end());
  request.args.insert(request.args.end(), packageWords->begin(), packageWords->end());
  request.args.insert(request.args.end(), command.restart.begin(), command.restart.end());
  request.args.insert(request.args.end(), command.restartAfterFailure.begin(), command.restartAfterFailure.end());
  auto started = Process::start(request);
  if (!started) return failWrap("启动安装程序失败", started.error());
  return started;
}

}  // namespace vn::platform::linux_impl
