#include "platform/process_query.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/linux/process_tree.h"

namespace vn::platform {

namespace {

// Prefers the exe link, since a process can set its own argument list; the first argument serves
// when the link cannot be read. Only the part after the last slash is returned.
std::string executableName(int pid, const std::vector<std::string>& args) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/exe", pid);
  char target[PATH_MAX];
  ssize_t n = readlink(path, target, sizeof target - 1);
  std::string full;
  if (n > 0) {
    full.assign(target, static_cast<size_t>(n));
    // A replaced binary reads "/usr/lib/x/x (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (full.size() > deleted.size() && full.ends_with(deleted)) full.resize(full.size() - deleted.size());
  } else if (!args.empty()) {
    full = args.front();
  }
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace

Result<std::vector<ProcessEntry>> listProcesses(std::span<const std::string_view> names) {
  std::vector<ProcessEntry> out;
  for (int pid : linux_impl::listPids()) {
    ProcessEntry e;
    e.pid = pid;
    e.args = linux_impl::readCmdline(std::to_string(pid));
    if (e.args.empty()) continue;  // kernel thread, zombie, or gone meanwhile
    e.name = executableName(pid, e.args);
    if (!names.empty() && std::find(names.begin(), names.end(), e.name) == names.end()) continue;
    out.push_back(std::move(e));
  }
  return out;
}

void killProcessTree(int pid) {
  // To kill(), zero and negative numbers mean process groups, not single processes.
  if (pid <= 0) return;
  // Pin the root for the time of the kill; a process that is already gone is left alone.
  int fd = linux_impl::openPidfd(pid);
  // Without pidfd support fd stays -1, and killTree then signals the root by its id.
  if (fd < 0 && errno != ENOSYS) return;
  linux_impl::killTree(pid, fd);
  if (fd >= 0) close(fd);
}

bool processAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for existence. EPERM means the process exists but may not be signalled by
  // us; a zombie also counts as alive.
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string localHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace vn::platform
