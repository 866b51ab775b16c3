// The program's components as a controller of many headless accounts on the stand-in game, without
// the desktop shell: start them all, keep them online while the game sends its frames, and
// report the CPU time and peak memory of this process (the browsers are processes of their own
// and not counted).
//   bench_controller --origin URL [--accounts N] [--seconds S] [--write-scripts DIR]
// With --write-scripts it only writes the page scripts each account gets (and the accounts'
// tokens), so that the Node reference registers exactly the same ones, and exits.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "desktop/desktop.h"
#include "bench/support/page_scripts.h"
#include "base/task.h"
#include "support/desktop/sessions_test_access.h"
#include "support/standin_game/control_client.h"
#include "wsmon/monitor.h"

namespace {

using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Usage {
  double cpuSeconds = 0;
  long maxRssKiB = 0;
};

Usage usageNow() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss};
}

// "http://127.0.0.1:18080" -> host and port.
bool splitOrigin(const std::string& origin, std::string& host, uint16_t& port) {
  auto start = origin.find("://");
  if (start == std::string::npos) return false;
  auto hostPort = origin.substr(start + 3);
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  host = hostPort.substr(0, colon);
  port = static_cast<uint16_t>(std::atoi(hostPort.substr(colon + 1).c_str()));
  return port != 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string origin, scriptsDir;
  int accounts = 20, seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--origin") origin = argv[i + 1];
    else if (arg == "--accounts") accounts = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--write-scripts") scriptsDir = argv[i + 1];
  }
  std::string host;
  uint16_t port = 0;
  if (!splitOrigin(origin, host, port)) {
    fmt::print(stderr, "usage: bench_controller --origin http://HOST:PORT [--accounts N] [--seconds S]\n");
    return 2;
  }
  vn::standin::ControlClient game(host, port);
  // Ten game frames per second to every account, besides the login exchange.
  if (auto set = game.setPlayer("*", {{"frameIntervalMs", 100}}); !set) {
    fmt::print(stderr, "stand-in game: {}\n", set.error().message());
    return 1;
  }

  std::vector<std::pair<std::string, std::string>> tokens;
  for (int i = 0; i < accounts; ++i) {
    const std::string uid = std::to_string(6001 + i);
    auto token = game.token(uid);
    if (!token) {
      fmt::print(stderr, "token: {}\n", token.error().message());
      return 1;
    }
    tokens.emplace_back(uid, *token);
  }
  if (!scriptsDir.empty()) return vn::bench::writePageScripts(scriptsDir, tokens);

  if (!std::getenv("VN_BENCH_LOG")) vn::log::setSinks({});  // VN_BENCH_LOG=1 keeps the process log
  const std::string assets = std::string(VN_SOURCE_DIR) + "/assets/";
  ::setenv("VN_GAME_ORIGIN", origin.c_str(), 1);
  ::setenv("VN_LIB_JS", (assets + "lib.built.js").c_str(), 1);
  ::setenv("VN_PANEL_JS", (assets + "game-panel.js").c_str(), 1);
  std::string pattern = (fs::temp_directory_path() / "vn-bench-controller-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dataDir = pattern;
  ::setenv("VN_PROTECT_KEY_FILE", (dataDir / "protect.key").c_str(), 1);

  const char* stagger = std::getenv("VN_BENCH_STAGGER_MS");
  const std::chrono::milliseconds staggerMs(stagger ? std::atoi(stagger) : 1000);
  int rc = 0;
  nlohmann::json report;
  {
    auto desk = vn::desktop::Desktop::Open(dataDir.string());
    if (!desk) return 1;
    std::vector<std::string> ids;
    for (const auto& [uid, token] : tokens) {
      auto view = (*desk)->ImportAccount(token, "微信", "", "");
      if (!view) return 1;
      ids.push_back(view->ID);
    }
    const Usage atImported = usageNow();
    const auto begun = Steady::now();
    // Twenty browsers launched in the same instant starve each other of CPU for long enough
    // that some miss the DevTools time-outs; the program's own batch start paces its starts
    // too. The Node reference uses the same pace.
    for (const auto& id : ids) {
      (void)(*desk)->sessions().StartAccountMode(id, "headless");
      std::this_thread::sleep_for(staggerMs);
    }
    auto onlineCount = [&] {
      int n = 0;
      for (const auto& v : (*desk)->ListAccounts()) n += v.State == vn::sessions::InstanceState::Online;
      return n;
    };
    while (onlineCount() < accounts && Steady::now() - begun < std::chrono::seconds(180)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const int online = onlineCount();
    for (const auto& v : (*desk)->ListAccounts()) {
      if (v.State != vn::sessions::InstanceState::Online)
        fmt::print(stderr, "account {} not online: {}\n", v.Name, v.LastError);
    }
    const Usage atOnline = usageNow();
    const int64_t framesAtOnline = vn::sessions::SessionsTestAccess::inboundFrames((*desk)->sessions());
    const double startSeconds = std::chrono::duration<double>(Steady::now() - begun).count();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage atEnd = usageNow();
    const int stillOnline = onlineCount();
    const int64_t frames = vn::sessions::SessionsTestAccess::inboundFrames((*desk)->sessions()) - framesAtOnline;
    (*desk)->sessions().StopAll();
    vn::waitForTasks(std::chrono::seconds(30));
    if (online < accounts) rc = 1;
    report = {{"accounts", accounts},
              {"online", online},
              {"online_at_end", stillOnline},
              {"start_seconds", startSeconds},
              {"cpu_total_s", atEnd.cpuSeconds},
              {"cpu_online_s", atEnd.cpuSeconds - atOnline.cpuSeconds},
              {"cpu_import_s", atImported.cpuSeconds},
              {"max_rss_kib", atEnd.maxRssKiB},
              {"frames_online", frames}};
  }
  std::error_code ec;
  fs::remove_all(dataDir, ec);
  fmt::print("{}\n", report.dump());
  return rc;
}
