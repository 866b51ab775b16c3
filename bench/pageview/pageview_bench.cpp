// The page views through the program's own components (no desktop shell) over N headless
// Chromium accounts on the stand-in game (its own process). Phases of S seconds each: idle;
// thumbnails of every account every 5 s (as the page asks); one live view whose page changes
// every animation frame (as a game does), every frame shown at once, after the same page
// without a view. For each phase: this
// process's CPU and the browsers' CPU (each account's browser and its descendants), in % of
// one core. Then, on a page that holds still, the delay from a dispatched press (the stand-in
// turns its block magenta) to the first frame that shows it, 10 times. Prints one JSON object.
//   bench_pageview --origin http://HOST:PORT [--accounts N] [--seconds S] [--view-width W]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/task.h"
#include "bench/support/bench_data_dir.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "desktop/desktop.h"
#include "support/jpeg_picture.h"
#include "support/standin_game/control_client.h"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

double selfCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// utime + stime of one process, and its parent, from /proc/<pid>/stat.
bool procStat(int pid, int& parent, double& cpu) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 4) parent = std::stoi(field);
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  cpu = (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

// CPU seconds of the given processes and all their descendants.
double treeCpuSeconds(const std::set<int>& roots) {
  std::map<int, std::pair<int, double>> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    int parent = 0;
    double cpu = 0;
    if (procStat(std::stoi(name), parent, cpu)) all[std::stoi(name)] = {parent, cpu};
  }
  double total = 0;
  for (const auto& [pid, info] : all) {
    for (int p = pid; p > 1;) {
      if (roots.contains(p)) {
        total += info.second;
        break;
      }
      auto it = all.find(p);
      if (it == all.end()) break;
      p = it->second.first;
    }
  }
  return total;
}

bool splitOrigin(const std::string& origin, std::string& host, uint16_t& port) {
  static const std::regex re(R"(^http://([^:/]+):(\d+)/?$)");
  std::smatch m;
  if (!std::regex_match(origin, m, re)) return false;
  host = m[1];
  port = static_cast<uint16_t>(std::stoi(m[2]));
  return true;
}

// A user interface that shows each frame as soon as it comes.
class ShowingListener : public vn::pageview::LiveViewListener {
 public:
  void liveFrame(const vn::pageview::LiveFrame& frame) override {
    {
      std::lock_guard lk(mu);
      last = frame;
      ++count;
    }
    cv.notify_all();
  }
  void liveViewEnded(const std::string&, const std::string&) override {}

  // Waits for a frame after `seen`; false after the limit.
  bool next(uint64_t& seen, vn::pageview::LiveFrame& out, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, limit, [&] { return count > seen; })) return false;
    seen = count;
    out = last;
    return true;
  }

  std::mutex mu;
  std::condition_variable cv;
  vn::pageview::LiveFrame last;
  uint64_t count = 0;
};

struct Phase {
  double programPct = 0;
  double browsersPct = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string origin;
  int accounts = 1, seconds = 20, viewWidth = 1280;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--origin") origin = argv[i + 1];
    else if (arg == "--accounts") accounts = std::clamp(std::atoi(argv[i + 1]), 1, 40);
    else if (arg == "--seconds") seconds = std::clamp(std::atoi(argv[i + 1]), 2, 600);
    else if (arg == "--view-width") viewWidth = std::clamp(std::atoi(argv[i + 1]), 160, 3840);
  }
  std::string host;
  uint16_t port = 0;
  if (!splitOrigin(origin, host, port)) {
    fmt::print(stderr, "usage: bench_pageview --origin http://HOST:PORT [--accounts N] [--seconds S] [--view-width W]\n");
    return 2;
  }
  vn::standin::ControlClient game(host, port);
  vn::log::setSinks({});
  vn::log::ScopedCapture logs;
  ::setenv("VN_GAME_ORIGIN", origin.c_str(), 1);
  const auto prepared = vn::bench::prepareDataDir("pageview");
  if (!prepared) return 1;

  json report = {{"accounts", accounts}, {"secondsPerPhase", seconds}, {"viewWidth", viewWidth}};
  {
    auto opened = vn::desktop::Desktop::Open(prepared->string());
    if (!opened) return 1;
    auto desk = *opened;
    std::vector<std::string> ids;
    for (int i = 0; i < accounts; ++i) {
      auto token = game.token(std::to_string(8001 + i));
      auto view = token ? desk->ImportAccount(*token, "微信", "", "") : vn::Result<vn::desktop::AccountView>();
      if (!token || !view) return 1;
      ids.push_back(view->ID);
      (void)desk->sessions().StartAccountMode(view->ID, "headless");
    }
    const auto deadline = Steady::now() + 120s;
    auto allOnline = [&] {
      for (const auto& v : desk->ListAccounts())
        if (v.State != vn::sessions::InstanceState::Online) return false;
      return true;
    };
    while (!allOnline()) {
      if (Steady::now() > deadline) {
        fmt::print(stderr, "accounts did not come online\n");
        return 1;
      }
      std::this_thread::sleep_for(200ms);
    }
    std::set<int> browsers;
    for (const auto& id : ids)
      if (auto instance = desk->browsers().Get(id)) browsers.insert(instance->PID);
    std::this_thread::sleep_for(3s);  // the start's own work settles

    auto measure = [&](const std::function<void(Steady::time_point end)>& work) {
      const double self0 = selfCpuSeconds(), tree0 = treeCpuSeconds(browsers);
      const auto t0 = Steady::now();
      work(t0 + std::chrono::seconds(seconds));
      const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
      return Phase{(selfCpuSeconds() - self0) / wall * 100, (treeCpuSeconds(browsers) - tree0) / wall * 100};
    };
    auto toJson = [](const Phase& p) {
      return json{{"programPctOfCore", std::round(p.programPct * 100) / 100},
                  {"browsersPctOfCore", std::round(p.browsersPct * 100) / 100}};
    };

    report["idle"] = toJson(measure([](Steady::time_point end) { std::this_thread::sleep_until(end); }));
    report["thumbnailsEvery5s"] = toJson(measure([&](Steady::time_point end) {
      while (Steady::now() < end) {
        (void)desk->thumbnails().get(ids, 240);
        std::this_thread::sleep_until(std::min(end, Steady::now() + 5s));
      }
    }));

    auto listener = std::make_shared<ShowingListener>();
    desk->liveViews().addListener(listener);
    auto client = desk->sessions().pageOf(ids[0]).client;
    if (!client) return 1;
    (void)client->EvaluateString(
        "(() => { const p = document.getElementById('probe'); let n = 0; window.__benchSpin = true;"
        " const step = () => { if (!window.__benchSpin) return; p.style.opacity = String(0.5 + (n++ % 50) / 100);"
        " requestAnimationFrame(step); }; requestAnimationFrame(step); })()");
    // The page's own drawing, for the live view's share of what follows.
    report["animatedPageWithoutView"] = toJson(measure([](Steady::time_point end) { std::this_thread::sleep_until(end); }));
    auto framesReceived = std::make_shared<std::atomic<int>>(0);
    client->On("Page.screencastFrame", [framesReceived](std::string_view) { ++*framesReceived; });
    if (!desk->liveViews().open(ids[0], viewWidth, viewWidth * 9 / 16)) return 1;
    uint64_t seen = 0;
    uint64_t framesShown = 0;
    vn::pageview::LiveFrame frame;
    report["liveView"] = toJson(measure([&](Steady::time_point end) {
      while (Steady::now() < end) {
        if (listener->next(seen, frame, 500ms)) {
          ++framesShown;
          desk->liveViews().frameShown(ids[0], frame.seq);
        }
      }
    }));
    report["liveView"]["framesPerSecond"] = std::round(double(framesShown) / seconds * 10) / 10;
    report["liveView"]["framesFromBrowserPerSecond"] = std::round(double(framesReceived->load()) / seconds * 10) / 10;

    // The delay of a press: the page holds still, the block's colour flips with each press.
    (void)client->EvaluateString("window.__benchSpin = false; document.getElementById('probe').style.opacity = '1'");
    std::vector<double> delays;
    for (int i = 0; i < 10; ++i) {
      // Settle: show what comes until the page sends nothing for a while.
      while (listener->next(seen, frame, 300ms)) desk->liveViews().frameShown(ids[0], frame.seq);
      auto before = vn::testsupport::decodeJpegDataUrl(frame.image);
      if (!before) break;
      const bool wasMagenta = before->shareOf(0xff, 0x00, 0xff, 0.97, 0.01, 0.99, 0.05) > 0.5;
      const auto t0 = Steady::now();
      for (const char* type : {"mousePressed", "mouseReleased"})
        (void)desk->liveViews().input(ids[0], json{{"kind", "mouse"}, {"type", type}, {"x", 0.3}, {"y", 0.6},
                                                   {"button", "left"}, {"clickCount", 1}});
      bool changed = false;
      while (!changed && listener->next(seen, frame, 3s)) {
        desk->liveViews().frameShown(ids[0], frame.seq);
        auto pic = vn::testsupport::decodeJpegDataUrl(frame.image);
        changed = pic && (pic->shareOf(0xff, 0x00, 0xff, 0.97, 0.01, 0.99, 0.05) > 0.5) != wasMagenta;
      }
      if (changed) delays.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    std::sort(delays.begin(), delays.end());
    report["pressToFrameMs"] = {{"samples", delays.size()},
                                {"median", delays.empty() ? 0 : std::round(delays[delays.size() / 2])},
                                {"max", delays.empty() ? 0 : std::round(delays.back())}};
    desk->liveViews().close(ids[0]);
    desk->sessions().StopAll();
    (void)vn::waitForTasks(30s);
  }
  fmt::print("{}\n", report.dump());
  return 0;
}
