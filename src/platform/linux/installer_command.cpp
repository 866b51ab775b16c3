#include "platform/linux/installer_command.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/strings.h"

namespace vn::platform::linux_impl {
namespace {

// Arguments: <pid to wait for> <number of install words> <install words...> <restart words...>.
// `first` keeps the first n words by rotating every word once through the list.
constexpr const char* kScript = R"(pid=$1 n=$2
shift 2
first() {
  i=0
  for w do
    shift
    [ "$i" -lt "$n" ] && set -- "$@" "$w"
    i=$((i + 1))
  done
  "$@"
}
first "$@" || exit
shift "$n"
[ $# -gt 0 ] || exit 0
waited=0
while [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 120 ]; do
  sleep 1
  waited=$((waited + 1))
done
exec "$@"
)";

// This run's arguments after the program's name.
std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace

InstallerCommand systemInstallerCommand() {
  // pkexec clears the environment; the variable keeps apt's configuration prompts away.
  std::vector<std::string> apt = {"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "install", "-y"};
  if (::geteuid() != 0) apt.insert(apt.begin(), "/usr/bin/pkexec");
  InstallerCommand command;
  command.install = std::move(apt);
  command.restart = {kInstalledProgram};
  for (auto& arg : ownArguments()) command.restart.push_back(std::move(arg));
  command.waitForPid = static_cast<int>(::getpid());
  return command;
}

Result<std::shared_ptr<Process>> launchInstaller(const std::filesystem::path& package, const InstallerCommand& command) {
  if (command.install.empty()) return fail("安装命令为空");
  std::error_code ec;
  // apt-get takes a file only by a path with a slash; an absolute one also cannot pass for an option.
  std::filesystem::path absolute = std::filesystem::absolute(package, ec);
  if (ec) return failf("安装包路径无效: {}", package.string());

  SpawnRequest request{.executable = "/bin/sh"};
  request.args = {"-c", kScript, "sh", std::to_string(command.waitForPid), std::to_string(command.install.size() + 1)};
  request.args.insert(request.args.end(), command.install.begin(), command.install.end());
  request.args.push_back(absolute.lexically_normal().string());
  request.args.insert(request.args.end(), command.restart.begin(), command.restart.end());
  auto started = Process::start(request);
  if (!started) return failWrap("启动安装程序失败", started.error());
  return started;
}

}  // namespace vn::platform::linux_impl
