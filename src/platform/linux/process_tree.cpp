#include "platform/linux/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vn::platform::linux_impl {

namespace {

// The whole name must be a positive number, which drops /proc entries such as "self".
std::optional<int> parsePid(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

struct Pinned {
  int pid;
  int fd;  // -1 when pidfds are unavailable
};

std::string readWhole(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// Uses up the pin: its descriptor is closed here, so each entry may be passed only once.
void sendKill(const Pinned& p) {
  if (p.fd >= 0) {
    killPidfd(p.fd);
    close(p.fd);
  } else {
    kill(p.pid, SIGKILL);
  }
}

}  // namespace

// Through syscall(): glibc's wrappers are missing or not C++-ready on the systems we run on.
int openPidfd(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void killPidfd(int fd) { syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0); }

std::optional<ProcStat> readProcStat(int pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view s(buf, static_cast<size_t>(n));
  // "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses.
  size_t rparen = s.rfind(')');
  if (rparen == std::string_view::npos) return std::nullopt;
  s.remove_prefix(rparen + 1);
  ProcStat st;
  char state = 0;
  // "12 (a) b) S 1 12" leaves " S 1 12", so ppid is 1 and pgrp 12. The copy into a string supplies
  // the terminating NUL that buf lacks.
  if (sscanf(std::string(s).c_str(), " %c %d %d", &state, &st.ppid, &st.pgrp) != 3) return std::nullopt;
  return st;
}

std::vector<int> listPids() {
  std::vector<int> pids;
  DIR* d = opendir("/proc");
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    if (auto pid = parsePid(e->d_name)) pids.push_back(*pid);
  }
  closedir(d);
  return pids;
}

std::vector<std::string> readCmdline(std::string_view which) {
  // The arguments are separated and ended by NUL bytes.
  const std::string raw = readWhole("/proc/" + std::string(which) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

void killTree(int root, int rootPidfd) {
  std::unordered_map<int, std::vector<int>> children;
  for (int pid : listPids()) {
    if (auto st = readProcStat(pid)) children[st->ppid].push_back(pid);
  }

  std::vector<Pinned> pinned;
  std::vector<int> frontier{root};
  while (!frontier.empty()) {
    int parent = frontier.back();
    frontier.pop_back();
    auto it = children.find(parent);
    if (it == children.end()) continue;
    for (int child : it->second) {
      // Pinned before its parent link is read again; in the reverse order the id could pass to
      // another process between the check and the pin.
      int fd = openPidfd(child);
      if (fd < 0 && errno != ENOSYS) continue;  // already gone
      auto st = readProcStat(child);
      if (!st || st->ppid != parent) {
        if (fd >= 0) close(fd);
        continue;
      }
      pinned.push_back({child, fd});
      frontier.push_back(child);
    }
  }

  // Only when root leads its group: otherwise its id does not stand for the group it belongs to.
  if (auto st = readProcStat(root); st && st->pgrp == root) killpg(root, SIGKILL);
  if (rootPidfd >= 0) {
    killPidfd(rootPidfd);
  } else {
    kill(root, SIGKILL);
  }
  // Reaches descendants that moved to a group of their own. Those already hit through root's group
  // get a second SIGKILL, which changes nothing.
  for (const auto& p : pinned) sendKill(p);
}

}  // namespace vn::platform::linux_impl
