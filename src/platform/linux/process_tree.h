#pragma once
// Process trees as /proc shows them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::platform::linux_impl {

struct ProcStat {
  int ppid = 0;
  int pgrp = 0;
};

std::optional<ProcStat> readProcStat(int pid);

// A descriptor that names exactly one process, even after its id is freed; -1 with errno set
// (ESRCH: gone; ENOSYS: kernel without pidfds).
int openPidfd(int pid);
// SIGKILL through such a descriptor.
void killPidfd(int fd);

// Ids of every process currently listed in /proc.
std::vector<int> listPids();

// The arguments a process was started with, program first, from /proc/<which>/cmdline
// (`which`: a pid or "self"); empty for a kernel thread or a process that is gone.
std::vector<std::string> readCmdline(std::string_view which);

// SIGKILL to root, to every descendant found through the parent links in /proc, and to the
// process group root leads (descendants that were re-parented after their parent died are
// still in it). Each descendant is pinned with a pidfd and its parent link re-checked before
// it is signalled, so a process that took a freed id in the meantime is left alone. The
// caller guarantees that root itself is still the intended process: an unreaped child, or
// one pinned by rootPidfd (then signalled through it).
void killTree(int root, int rootPidfd = -1);

}  // namespace vn::platform::linux_impl
