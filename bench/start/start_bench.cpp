// How long a start takes before the game page is asked to load, not counting the time the
// browser itself needs from launch until its debugging port answers: the work of the start
// sequence (asset checks, page lookup, DevTools connection, script registration, watchers).
//   bench_start [--runs N] [--json] [--write-scripts DIR]
// --json prints the runs as one JSON line for run.sh; --write-scripts only writes the page
// scripts the account gets (for the Node references) and exits.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "bench/support/page_scripts.h"
#include "desktop/desktop.h"
#include "base/task.h"
#include "support/standin_game/server.h"
#include "bench/support/bench_data_dir.h"

namespace {

using Steady = std::chrono::steady_clock;
using vn::sessions::Sessions;

class StepClock {
 public:
  void reset() {
    std::lock_guard lk(mu_);
    at_.clear();
  }
  void mark(Sessions::StartStep step) {
    std::lock_guard lk(mu_);
    at_[step] = Steady::now();
    cv_.notify_all();
  }
  bool waitFor(Sessions::StartStep step, std::chrono::seconds timeout) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return at_.contains(step); });
  }
  Steady::time_point at(Sessions::StartStep step) {
    std::lock_guard lk(mu_);
    return at_.at(step);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Sessions::StartStep, Steady::time_point> at_;
};

class TimedStderr : public vn::log::Sink {
 public:
  void write(std::string_view bytes) override {
    fmt::print(stderr, "{:9.1f} {}", ms(Steady::now() - began_), bytes);
  }

 private:
  static double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  const Steady::time_point began_ = Steady::now();
};

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool json = false;
  std::string scriptsDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") json = true;
    else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--write-scripts" && i + 1 < argc) scriptsDir = argv[++i];
  }
  // Only the figures go to standard output; the program's own log would drown them. With
  // VN_BENCH_LOG=1 its lines go to standard error, each with the milliseconds since the
  // program began, to see where a start spends its time.
  vn::log::setSinks({});
  if (std::getenv("VN_BENCH_LOG")) vn::log::addSink(std::make_shared<TimedStderr>());

  vn::standin::StandinGame game;
  if (auto started = game.start(); !started) {
    fmt::print(stderr, "stand-in game: {}\n", started.error().message());
    return 1;
  }
  ::setenv("VN_GAME_ORIGIN", game.origin().c_str(), 1);
  const auto prepared = vn::bench::prepareDataDir("start");
  if (!prepared) return 1;
  const std::filesystem::path dataDir = *prepared;

  int rc = 0;
  {
    auto desk = vn::desktop::Desktop::Open(dataDir.string());
    auto token = game.control().token("5001");
    if (!desk || !token) return 1;
    if (!scriptsDir.empty()) {
      game.stop();
      return vn::bench::writePageScripts(scriptsDir, {{"5001", *token}});
    }
    auto account = (*desk)->ImportAccount(*token, "微信", "", "");
    if (!account) {
      fmt::print(stderr, "import: {}\n", account.error().message());
      return 1;
    }
    StepClock steps;
    (*desk)->sessions().SetStartObserver([&](const std::string&, Sessions::StartStep step) { steps.mark(step); });

    std::vector<double> overhead, browser;
    for (int run = 0; run < runs && rc == 0; ++run) {
      steps.reset();
      const auto requested = Steady::now();
      if (auto r = (*desk)->sessions().StartAccountMode(account->ID, "headless"); !r) {
        fmt::print(stderr, "start: {}\n", r.error().message());
        rc = 1;
        break;
      }
      if (!steps.waitFor(Sessions::StartStep::Navigating, std::chrono::seconds(60))) {
        fmt::print(stderr, "run {}: no navigation ({})\n", run, (*desk)->GetAccount(account->ID)->LastError);
        rc = 1;
        break;
      }
      const auto launchToPort =
          steps.at(Sessions::StartStep::PortReady) - steps.at(Sessions::StartStep::Launching);
      const auto total = steps.at(Sessions::StartStep::Navigating) - requested;
      overhead.push_back(ms(total - launchToPort));
      browser.push_back(ms(launchToPort));
      (void)(*desk)->sessions().StopAccount(account->ID);
      vn::waitForTasks(std::chrono::seconds(30));
    }
    (*desk)->sessions().StopAll();
    vn::waitForTasks(std::chrono::seconds(30));

    if (rc == 0) {
      auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      };
      if (json) {
        fmt::print("{{\"overhead_ms\":[{:.1f}],\"launch_to_port_ms\":[{:.1f}]}}\n", fmt::join(overhead, ","),
                   fmt::join(browser, ","));
      } else {
        fmt::print("headless starts:              {}\n", runs);
        fmt::print("start overhead per run (ms):  {:.1f}\n", fmt::join(overhead, " "));
        fmt::print("browser launch-to-port (ms):  median {:.1f}\n", median(browser));
        fmt::print("start overhead (ms):          median {:.1f}\n", median(overhead));
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
  game.stop();
  return rc;
}
