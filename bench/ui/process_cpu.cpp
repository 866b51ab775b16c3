#include "bench/ui/process_cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace vn::bench {

namespace {

namespace fs = std::filesystem;

fs::path procOf(int pid) { return fs::path("/proc") / std::to_string(pid); }

std::vector<int> childrenOf(int pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(procOf(pid) / "task", ec)) {
    std::ifstream list(task.path() / "children");
    for (int child = 0; list >> child;) out.push_back(child);
  }
  return out;
}

// utime + stime and the start time from /proc/<pid>/stat; nullopt once the process is gone.
std::optional<ProcessTimes> timesOf(int pid) {
  std::ifstream in(procOf(pid) / "stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string v; fields >> v;) f.push_back(v);
  // Field 3 (state) is f[0]: utime is field 14, stime 15, starttime 22.
  if (f.size() < 20) return std::nullopt;
  ProcessTimes t;
  t.ticks = std::stoull(f[11]) + std::stoull(f[12]);
  t.startTime = std::stoull(f[19]);
  return t;
}

std::string exeName(int pid) {
  std::error_code ec;
  return fs::read_symlink(procOf(pid) / "exe", ec).filename().string();
}

void walk(int pid, ProcessPart inherited, bool isRoot, std::map<int, ProcessTimes>& out) {
  auto times = timesOf(pid);
  if (!times) return;
  ProcessPart part = inherited;
  if (!isRoot && inherited == ProcessPart::Program) {
    part = exeName(pid) == "QtWebEngineProcess" ? ProcessPart::WebView : ProcessPart::Browsers;
  }
  times->part = part;
  out[pid] = *times;
  for (int child : childrenOf(pid)) walk(child, part, false, out);
}

}  // namespace

std::map<int, ProcessTimes> sampleTree(int root) {
  std::map<int, ProcessTimes> out;
  walk(root, ProcessPart::Program, true, out);
  return out;
}

PartShares sharesBetween(const std::map<int, ProcessTimes>& before, const std::map<int, ProcessTimes>& after,
                         std::chrono::duration<double> window) {
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double toPercent = 100.0 / (ticksPerSecond * window.count());
  PartShares shares;
  for (const auto& [pid, now] : after) {
    uint64_t used = now.ticks;
    if (auto was = before.find(pid); was != before.end() && was->second.startTime == now.startTime) {
      used -= was->second.ticks;
    }
    const double percent = static_cast<double>(used) * toPercent;
    switch (now.part) {
      case ProcessPart::Program:
        shares.program += percent;
        ++shares.programProcesses;
        break;
      case ProcessPart::WebView:
        shares.webView += percent;
        ++shares.programProcesses;
        break;
      case ProcessPart::Browsers:
        shares.browsers += percent;
        ++shares.browserProcesses;
        break;
    }
  }
  return shares;
}

}  // namespace vn::bench
