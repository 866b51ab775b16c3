#pragma once
// What a process holds, read from /proc, and whether it stays flat over a long run; and which
// browsers of a run are alive.
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vn::bench {

struct Usage {
  long rssKiB = 0;
  long privateKiB = 0;  // private clean + dirty pages
  long threads = 0;
  long openFiles = 0;
};

// Zeros once the process is gone.
Usage usageOf(pid_t pid);

struct UsageSample {
  double at = 0;  // seconds into the run
  Usage usage;
};

// Over the samples taken from `from` on: the spread of private memory and of RSS in percent of
// the first of them, flat when both stay within 10 %, and the ranges of threads and open files.
// Empty when fewer than two samples fall there.
nlohmann::json flatness(const std::vector<UsageSample>& samples, double from);

// Many accounts hold a socket, a pidfd, a pipe and a log file each (and real browsers more):
// raises this process's soft limit of open files to the hard one.
void raiseOpenFileLimit();

// Main browser processes (no --type=) whose profile lies in dataDir; with profileDir, only that
// account's.
std::vector<pid_t> browserProcesses(const std::string& dataDir, const std::string& profileDir = "");

}  // namespace vn::bench
