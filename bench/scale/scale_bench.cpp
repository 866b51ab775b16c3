// What the controller costs per running account, at scales no machine runs real browsers
// for: the program's components (no desktop shell) start N headless accounts whose browsers
// are scale_fake_browser, each serving one DevTools page that has left the loading scene and
// receives game frames at a set rate. Once all are online it measures, over a window, this
// process's CPU time (user + system), peak and current RSS, threads, context switches and the
// frames the accounts' frame monitors handled; the fake browsers are processes of their own
// and not counted. Prints one JSON object.
// With --minutes M it then keeps the accounts running for M minutes while their browsers' links
// drop (one every --drop-every seconds, the fake browser's DevTools connections cut without a
// close) and come back (an account the program left down 45 s is started again, as its user
// would), and samples this process's memory, threads and open files every --sample-every
// seconds, to show that nothing grows.
//   bench_scale [--accounts N] [--seconds S] [--fps F] [--starts-per-second R] [--deadline S]
//               [--minutes M] [--drop-every S] [--sample-every S]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/log.h"
#include "base/task.h"
#include "desktop/desktop.h"
#include "support/desktop/sessions_test_access.h"
#include "support/thread_count.h"
#include "bench/support/bench_data_dir.h"
#include "bench/support/process_usage.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Options {
  int accounts = 20;
  double seconds = 30;
  double fps = 10;
  double startsPerSecond = 20;
  double deadlineSeconds = 180;
  double minutes = 0;  // the long run after the window; 0: none
  double dropEverySeconds = 10;
  double sampleEverySeconds = 30;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (arg == "--accounts") o.accounts = std::max(1, static_cast<int>(value));
    else if (arg == "--seconds") o.seconds = std::max(1.0, value);
    else if (arg == "--fps") o.fps = std::max(0.0, value);
    else if (arg == "--starts-per-second") o.startsPerSecond = std::max(0.1, value);
    else if (arg == "--deadline") o.deadlineSeconds = std::max(10.0, value);
    else if (arg == "--minutes") o.minutes = std::max(0.0, value);
    else if (arg == "--drop-every") o.dropEverySeconds = std::max(0.5, value);
    else if (arg == "--sample-every") o.sampleEverySeconds = std::max(1.0, value);
  }
  return o;
}

// The token layout the program accepts: ten comma-separated fields, then ";" and a signature.
std::string tokenFor(int uid) {
  return vn::base64::encode(fmt::format("7,webgame,0,ws://127.0.0.1:1/ws/7,1700000000000,zh,0,0,0,{},{};signature",
                                        uid, uid));
}

struct Sample {
  Steady::time_point at = Steady::now();
  double cpuSeconds = 0;
  long voluntarySwitches = 0, involuntarySwitches = 0;
  long rssKiB = 0, peakRssKiB = 0;
  size_t threads = 0;
};

long statusFieldKiB(const std::string& status, std::string_view field) {
  auto at = status.find(field);
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + field.size());
}

Sample sampleNow() {
  Sample s;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);  // every thread of the process, ended ones included
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  s.cpuSeconds = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  s.voluntarySwitches = ru.ru_nvcsw;
  s.involuntarySwitches = ru.ru_nivcsw;
  std::ifstream in("/proc/self/status");
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  s.rssKiB = statusFieldKiB(status, "VmRSS:");
  s.peakRssKiB = statusFieldKiB(status, "VmHWM:");
  s.threads = vn::testsupport::threadCount();
  return s;
}

int onlineCount(vn::desktop::Desktop& desk) {
  int n = 0;
  for (const auto& v : desk.ListAccounts()) n += v.State == vn::sessions::InstanceState::Online;
  return n;
}

double secondsBetween(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The long run: links drop and come back while the process is sampled.
nlohmann::json dropAndRecover(vn::desktop::Desktop& desk, const fs::path& dataDir, const Options& opt) {
  // An account left down this long is started again by hand; the program's own retry of a
  // broken link comes sooner.
  constexpr double kUserRestartSeconds = 45;
  std::mt19937 rng(1);
  std::vector<vn::bench::UsageSample> samples;
  std::map<std::string, double> downSince;
  int drops = 0, restartedByHand = 0, backByItself = 0;
  const auto began = Steady::now();
  const double end = opt.minutes * 60;
  double nextDrop = opt.dropEverySeconds, nextSample = 0;
  for (double t = 0; t < end; t = secondsBetween(began, Steady::now())) {
    if (t >= nextSample) {
      samples.push_back({t, vn::bench::usageOf(::getpid())});
      nextSample += opt.sampleEverySeconds;
    }
    if (t >= nextDrop) {
      const std::vector<pid_t> browsers = vn::bench::browserProcesses(dataDir.string());
      if (!browsers.empty()) {
        ::kill(browsers[std::uniform_int_distribution<size_t>(0, browsers.size() - 1)(rng)], SIGUSR1);
        ++drops;
      }
      nextDrop += opt.dropEverySeconds;
    }
    for (const auto& v : desk.ListAccounts()) {
      const bool running = v.State == vn::sessions::InstanceState::Online || v.State == vn::sessions::InstanceState::Starting;
      auto it = downSince.find(v.ID);
      if (running) {
        if (it != downSince.end()) ++backByItself, downSince.erase(it);
      } else if (it == downSince.end()) {
        downSince[v.ID] = t;
      } else if (t - it->second >= kUserRestartSeconds) {
        (void)desk.sessions().StartAccountMode(v.ID, "headless");
        ++restartedByHand;
        downSince.erase(it);
      }
    }
    std::this_thread::sleep_for(1s);
  }
  // Every account back before the stop, as the window ended.
  for (const auto& v : desk.ListAccounts())
    if (v.State == vn::sessions::InstanceState::Stopped || v.State == vn::sessions::InstanceState::Failed)
      (void)desk.sessions().StartAccountMode(v.ID, "headless");
  for (auto until = Steady::now() + 120s; onlineCount(desk) < opt.accounts && Steady::now() < until;)
    std::this_thread::sleep_for(200ms);
  samples.push_back({secondsBetween(began, Steady::now()), vn::bench::usageOf(::getpid())});

  nlohmann::json series = nlohmann::json::array();
  for (const auto& s : samples) {
    series.push_back({{"at_s", std::round(s.at)}, {"rss_kib", s.usage.rssKiB}, {"private_kib", s.usage.privateKiB},
                      {"threads", s.usage.threads}, {"open_files", s.usage.openFiles}});
  }
  return {{"minutes", opt.minutes},
          {"drops", drops},
          {"back_by_itself", backByItself},
          {"restarted_by_hand", restartedByHand},
          {"online_after", onlineCount(desk)},
          {"samples", series},
          {"flat", vn::bench::flatness(samples, end >= 1800 ? 600 : end / 3)}};
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  vn::bench::raiseOpenFileLimit();
  if (!std::getenv("VN_BENCH_LOG")) vn::log::setSinks({});  // VN_BENCH_LOG=1 keeps the process log
  ::setenv("VN_BROWSER_PATH", VN_SCALE_FAKE_BROWSER, 1);
  ::setenv("VN_SCALE_FPS", fmt::format("{}", opt.fps).c_str(), 1);
  ::setenv("VN_GAME_ORIGIN", "http://127.0.0.1:1", 1);  // nothing here may reach the network
  const auto prepared = vn::bench::prepareDataDir("scale");
  if (!prepared) return 1;
  const fs::path dataDir = *prepared;

  int rc = 0;
  nlohmann::json report;
  {
    auto opened = vn::desktop::Desktop::Open(dataDir.string());
    if (!opened) {
      fmt::print(stderr, "open: {}\n", opened.error().message());
      return 1;
    }
    auto desk = *opened;
    std::vector<std::string> ids;
    for (int i = 0; i < opt.accounts; ++i) {
      auto view = desk->ImportAccount(tokenFor(7001 + i), "微信", "", "");
      if (!view) {
        fmt::print(stderr, "import: {}\n", view.error().message());
        return 1;
      }
      ids.push_back(view->ID);
    }

    const Sample beforeStart = sampleNow();
    // Paced like a batch start: all at once would measure the machine's fork rate.
    const auto pace = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1 / opt.startsPerSecond));
    for (size_t i = 0; i < ids.size(); ++i) {
      std::this_thread::sleep_until(beforeStart.at + pace * i);
      if (auto started = desk->sessions().StartAccountMode(ids[i], "headless"); !started)
        fmt::print(stderr, "start {}: {}\n", ids[i], started.error().message());
    }
    const auto deadline = beforeStart.at + std::chrono::duration_cast<Steady::duration>(
                                               std::chrono::duration<double>(opt.deadlineSeconds));
    while (onlineCount(*desk) < opt.accounts && Steady::now() < deadline) std::this_thread::sleep_for(100ms);
    const int online = onlineCount(*desk);
    const double startSeconds = secondsBetween(beforeStart.at, Steady::now());
    for (const auto& v : desk->ListAccounts()) {
      if (v.State != vn::sessions::InstanceState::Online)
        fmt::print(stderr, "account {} ({}) not online: {}\n", v.Name, v.ID, v.LastError);
    }
    fmt::print(stderr, "{}/{} online after {:.1f} s; measuring {} s\n", online, opt.accounts, startSeconds, opt.seconds);

    std::this_thread::sleep_for(2s);  // the start tasks end and every page streams
    const Sample windowStart = sampleNow();
    const int64_t framesBefore = vn::sessions::SessionsTestAccess::inboundFrames(desk->sessions());
    std::this_thread::sleep_for(std::chrono::duration<double>(opt.seconds));
    const int64_t frames = vn::sessions::SessionsTestAccess::inboundFrames(desk->sessions()) - framesBefore;
    const Sample windowEnd = sampleNow();
    const int onlineAtEnd = onlineCount(*desk);
    const nlohmann::json longRun = opt.minutes > 0 ? dropAndRecover(*desk, dataDir, opt) : nlohmann::json();

    const auto stopBegun = Steady::now();
    desk->sessions().StopAll();
    const bool tasksDone = vn::waitForTasks(60s);
    const double stopSeconds = secondsBetween(stopBegun, Steady::now());
    desk.reset();

    // The manager kills each browser's process group; none may outlive the program's stop.
    std::vector<pid_t> left = vn::bench::browserProcesses(dataDir.string());
    for (auto until = Steady::now() + 20s; !left.empty() && Steady::now() < until; left = vn::bench::browserProcesses(dataDir.string()))
      std::this_thread::sleep_for(100ms);
    for (pid_t pid : left) ::kill(pid, SIGKILL);  // browsers this run launched, found by their profile

    const double wall = secondsBetween(windowStart.at, windowEnd.at);
    const double cpu = windowEnd.cpuSeconds - windowStart.cpuSeconds;
    const long voluntary = windowEnd.voluntarySwitches - windowStart.voluntarySwitches;
    const long involuntary = windowEnd.involuntarySwitches - windowStart.involuntarySwitches;
    const double n = opt.accounts;
    if (online < opt.accounts || onlineAtEnd < opt.accounts || !left.empty() || !tasksDone) rc = 1;
    report = {
        {"accounts", opt.accounts},
        {"fps", opt.fps},
        {"online", online},
        {"online_at_end", onlineAtEnd},
        {"start_seconds", startSeconds},
        {"window_seconds", wall},
        {"frames", frames},
        {"frames_expected", n * opt.fps * wall},
        {"cpu_seconds", cpu},
        {"cpu_percent", 100 * cpu / wall},
        {"cpu_us_per_frame", frames ? 1e6 * cpu / frames : 0.0},
        {"cpu_us_per_account_second", 1e6 * cpu / wall / n},
        {"voluntary_switches_per_second", voluntary / wall},
        {"involuntary_switches_per_second", involuntary / wall},
        {"switches_per_frame", frames ? static_cast<double>(voluntary + involuntary) / frames : 0.0},
        {"rss_before_kib", beforeStart.rssKiB},
        {"rss_kib", windowEnd.rssKiB},
        {"peak_rss_kib", windowEnd.peakRssKiB},
        {"rss_kib_per_account", (windowEnd.rssKiB - beforeStart.rssKiB) / n},
        {"threads_before", beforeStart.threads},
        {"threads", windowEnd.threads},
        {"threads_per_account", (static_cast<double>(windowEnd.threads) - beforeStart.threads) / n},
        {"stop_seconds", stopSeconds},
        {"browsers_left", left.size()},
    };
    if (!longRun.is_null()) {
      report["long"] = longRun;
      if (longRun["online_after"] != opt.accounts) rc = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(dataDir, ec);
  fmt::print("{}\n", report.dump());
  return rc;
}
