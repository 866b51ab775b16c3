// One warzone search through the program's own components (no desktop shell): five headless
// Chromium accounts on the stand-in game (its own process), one asking and four search nodes;
// the asking page posts a job of N windows with the smallest gap (100 ms). Measures the job's
// time as the coordinator logs it, the windows per second against the pacing limit (each
// engine takes at most one window per 250 ms tick, so 4 per second per engine at a gap at or
// under the tick), and this process's CPU during the job minus its CPU while the same
// accounts sit online without a job for as long (the browsers and the game are other
// processes), and the CPU of the coordinator's own threads (named "vn-warzone"). Prints one
// JSON object.
//   bench_warzone --origin http://HOST:PORT [--windows N] [--engines E] [--gap-ms G]
#include <stdlib.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/task.h"
#include "cdp/client.h"
#include "desktop/desktop.h"
#include "support/standin_game/control_client.h"
#include "bench/support/bench_data_dir.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

bool splitOrigin(const std::string& origin, std::string& host, uint16_t& port) {
  static const std::regex re(R"(^http://([^:/]+):(\d+)/?$)");
  std::smatch m;
  if (!std::regex_match(origin, m, re)) return false;
  host = m[1];
  port = static_cast<uint16_t>(std::stoi(m[2]));
  return true;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::seconds limit, std::chrono::milliseconds poll = 200ms) {
  const auto deadline = Steady::now() + limit;
  while (!pred()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// CPU seconds of every live thread of this process, by "<thread id>:<name>".
std::map<std::string, double> threadCpu() {
  std::map<std::string, double> out;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    std::ifstream commIn(entry.path() / "comm");
    std::string comm;
    std::getline(commIn, comm);
    out[entry.path().filename().string() + ":" + comm] = (utime + stime) / tick;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string origin;
  int windows = 1000, engines = 4, gapMs = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--origin") origin = argv[i + 1];
    else if (arg == "--windows") windows = std::clamp(std::atoi(argv[i + 1]), 1, 2000);
    else if (arg == "--engines") engines = std::clamp(std::atoi(argv[i + 1]), 1, 8);
    else if (arg == "--gap-ms") gapMs = std::clamp(std::atoi(argv[i + 1]), 100, 5000);
  }
  std::string host;
  uint16_t port = 0;
  if (!splitOrigin(origin, host, port)) {
    fmt::print(stderr, "usage: bench_warzone --origin http://HOST:PORT [--windows N] [--engines E] [--gap-ms G]\n");
    return 2;
  }
  vn::standin::ControlClient game(host, port);
  // No ordinary game traffic: what the process does besides the search stays near zero.
  if (!game.setPlayer("*", {{"frameIntervalMs", 0}})) return 1;

  vn::log::setSinks({});
  vn::log::ScopedCapture logs;
  ::setenv("VN_GAME_ORIGIN", origin.c_str(), 1);
  const auto prepared = vn::bench::prepareDataDir("warzone");
  if (!prepared) return 1;
  const fs::path dataDir = *prepared;

  int rc = 0;
  nlohmann::json report;
  {
    auto opened = vn::desktop::Desktop::Open(dataDir.string());
    if (!opened) return 1;
    auto desk = *opened;
    std::vector<std::string> ids;
    for (int i = 0; i <= engines; ++i) {
      auto token = game.token(std::to_string(7001 + i));
      auto view = token ? desk->ImportAccount(*token, "微信", "", "") : vn::Result<vn::desktop::AccountView>();
      if (!token || !view) return 1;
      ids.push_back(view->ID);
    }
    const std::string requester = ids.front();
    auto settings = desk->accounts().settingsOf(requester);
    settings.SearchEngine = false;
    if (!desk->accounts().SaveSettings(requester, settings)) return 1;
    for (const auto& id : ids) {
      (void)desk->sessions().StartAccountMode(id, "headless");
      std::this_thread::sleep_for(500ms);
    }
    auto allOnline = [&] {
      for (const auto& v : desk->ListAccounts())
        if (v.State != vn::sessions::InstanceState::Online) return false;
      return true;
    };
    if (!waitFor(allOnline, 180s)) {
      fmt::print(stderr, "accounts did not come online\n");
      return 1;
    }
    std::shared_ptr<vn::cdp::Client> page;
    for (auto& p : desk->sessions().runningPages())
      if (p.id == requester) page = p.client;
    // The coordinator has stamped the pages once it has collected their outboxes.
    if (!page || !waitFor([&] { return page->EvaluateString("String(window.__VN_WZ_HOST > 0)").value_or("") == "true"; },
                          30s)) {
      fmt::print(stderr, "no coordinator in the page\n");
      return 1;
    }

    // The same accounts online without a job, for as long as the job is expected to take.
    const double limitPerSecond = engines * std::min(4.0, 1000.0 / gapMs);
    const auto idleFor = std::chrono::duration<double>(windows / limitPerSecond);
    const double idleCpu0 = cpuSeconds();
    const auto idle0 = Steady::now();
    std::this_thread::sleep_for(idleFor);
    const double idleRate = (cpuSeconds() - idleCpu0) / std::chrono::duration<double>(Steady::now() - idle0).count();

    nlohmann::json wins = nlohmann::json::array();
    for (int i = 0; i < windows; ++i) wins.push_back({{"x", i % 100}, {"y", i / 100}});
    const nlohmann::json request = {
        {"id", "bench"}, {"action", "start"}, {"k", 17}, {"gapMs", gapMs}, {"windows", wins}};
    const auto threads0 = threadCpu();
    const double cpu0 = cpuSeconds();
    const auto posted = Steady::now();
    if (!page->EvaluateString("(window.__VN_WZJOB_OUT = window.__VN_WZJOB_OUT || []).push(" + request.dump() + "), ''")) {
      return 1;
    }
    const bool done = waitFor([&] { return logs->contains("[战区搜索] 作业 bench 完成"); },
                              std::chrono::seconds(60 + windows), 250ms);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Steady::now() - posted).count();
    // The coordinator's loop and its page workers carry the loop's thread name.
    double coordinatorThreads = 0;
    for (const auto& [thread, seconds] : threadCpu()) {
      if (!thread.ends_with(":vn-warzone")) continue;
      auto before = threads0.find(thread);
      coordinatorThreads += seconds - (before == threads0.end() ? 0 : before->second);
    }
    double jobSeconds = 0;
    for (const auto& line : logs->lines()) {
      static const std::regex took(R"(作业 bench 完成：.* 用时 ([0-9.]+)s)");
      std::smatch m;
      if (std::regex_search(line, m, took)) jobSeconds = std::stod(m[1]);
    }
    const double jobCpu = std::max(0.0, cpu - idleRate * wall);
    const double perSecond = jobSeconds > 0 ? windows / jobSeconds : 0;
    report = {{"windows", windows},
              {"engines", engines},
              {"gap_ms", gapMs},
              {"done", done},
              {"job_s", jobSeconds},
              {"post_to_done_s", wall},
              {"windows_per_s", perSecond},
              {"pacing_limit_per_s", limitPerSecond},
              {"ratio_to_limit", perSecond / limitPerSecond},
              {"process_cpu_s", cpu},
              {"idle_cpu_rate", idleRate},
              // Everything the job made this process do: the coordinator, the DevTools traffic of
              // its evaluations, the frame monitors seeing the map frames.
              {"process_cpu_over_idle_s", jobCpu},
              {"process_us_per_window", jobCpu / windows * 1e6},
              {"process_core_pct", wall > 0 ? jobCpu / wall * 100 : 0},
              // The coordinator's own task and workers.
              {"coordinator_cpu_s", coordinatorThreads},
              {"coordinator_us_per_window", coordinatorThreads / windows * 1e6},
              {"coordinator_core_pct", wall > 0 ? coordinatorThreads / wall * 100 : 0}};
    if (!done) rc = 1;
    desk->sessions().StopAll();
  }
  (void)vn::waitForTasks(30s);
  std::error_code ec;
  fs::remove_all(dataDir, ec);
  fmt::print("{}\n", report.dump(2));
  return rc;
}
