#include "bench/support/process_usage.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vn::bench {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sum of every "<field> <number>" in the text (smaps_rollup repeats none, status none).
long fieldKiB(const std::string& text, std::string_view field) {
  long sum = 0;
  for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1))
    sum += std::atol(text.c_str() + at + field.size());
  return sum;
}

}  // namespace

Usage usageOf(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  Usage u;
  const std::string status = readAll(proc / "status");
  if (status.empty()) return u;
  u.rssKiB = fieldKiB(status, "VmRSS:");
  u.threads = fieldKiB(status, "Threads:");
  const std::string rollup = readAll(proc / "smaps_rollup");
  u.privateKiB = fieldKiB(rollup, "Private_Clean:") + fieldKiB(rollup, "Private_Dirty:");
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++u.openFiles;
  return u;
}

nlohmann::json flatness(const std::vector<UsageSample>& samples, double from) {
  std::vector<Usage> window;
  for (const auto& s : samples)
    if (s.at >= from && s.usage.rssKiB > 0) window.push_back(s.usage);
  if (window.size() < 2) return nlohmann::json::object();
  auto range = [&](long Usage::*field) {
    long lo = window.front().*field, hi = lo;
    for (const auto& u : window) lo = std::min(lo, u.*field), hi = std::max(hi, u.*field);
    return std::pair{lo, hi};
  };
  auto spreadPct = [&](long Usage::*field) {
    const auto [lo, hi] = range(field);
    return std::round(1000.0 * (hi - lo) / std::max(1L, window.front().*field)) / 10;
  };
  const double priv = spreadPct(&Usage::privateKiB), rss = spreadPct(&Usage::rssKiB);
  const auto threads = range(&Usage::threads), files = range(&Usage::openFiles);
  return {{"from_s", from},
          {"private_change_pct", priv},
          {"rss_change_pct", rss},
          {"flat", priv <= 10 && rss <= 10},
          {"threads_range", {threads.first, threads.second}},
          {"open_files_range", {files.first, files.second}}};
}

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::vector<pid_t> browserProcesses(const std::string& dataDir, const std::string& profileDir) {
  const std::string marker = "--user-data-dir=" + dataDir + "/";
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = readAll(entry.path() / "cmdline");
    if (cmdline.find(marker) == std::string::npos || cmdline.find("--type=") != std::string::npos) continue;
    if (!profileDir.empty()) {
      const size_t at = cmdline.find(marker);
      const std::string arg = cmdline.substr(at, cmdline.find('\0', at) - at);
      if (!arg.ends_with("/" + profileDir)) continue;
    }
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace vn::bench
