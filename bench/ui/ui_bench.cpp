// bench_ui [--accounts N] [--seconds S] [--settle S]: the real vn-desktop on an X server of its
// own with a notification area, N stand-in accounts started headless through the page's bridge
// and online, then the CPU of the program (its own process and its web view's processes) and
// of the accounts' browsers over S seconds, first with the window shown, then hidden in the
// notification area, each after S seconds of settling. One JSON line per phase on stdout.
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "bench/ui/process_cpu.h"
#include "support/standin_game/server.h"
#include "support/x11/private_display.h"
#include "support/x11/tray_host.h"

namespace {

using namespace vn::app::e2e;
using namespace std::chrono_literals;

struct Options {
  int accounts = 20;
  int seconds = 60;
  int settle = 20;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const int value = std::stoi(argv[i + 1]);
    if (key == "--accounts")
      o.accounts = value;
    else if (key == "--seconds")
      o.seconds = value;
    else if (key == "--settle")
      o.settle = value;
    else
      throw std::runtime_error("unknown option " + key);
  }
  if (o.accounts < 0 || o.seconds <= 0 || o.settle < 0) throw std::runtime_error("options out of range");
  return o;
}

void check(const vn::Result<void>& r) {
  if (!r) throw std::runtime_error(r.error().message());
}

std::string idOf(int i) { return fmt::format("bench-{:02}", i + 1); }

void writeAccounts(const std::filesystem::path& dataDir, vn::standin::StandinGame& game, int n) {
  Json accounts = Json::array();
  for (int i = 0; i < n; ++i) {
    const std::string uid = std::to_string(30001 + i);
    auto token = game.control().token(uid);
    if (!token) throw std::runtime_error(token.error().message());
    accounts.push_back({{"id", idOf(i)},
                        {"profileDir", uid},
                        {"uid", uid},
                        {"name", fmt::format("账号{:02}", i + 1)},
                        {"serverInfoToken", *token},
                        {"order", i + 1}});
  }
  std::ofstream(dataDir / "accounts.json", std::ios::binary) << accounts.dump();
}

int onlineCount(Page& page) {
  auto n = page.eval("window.vnApp.ListAccounts().then((l) => l.filter((a) => a.state === 'online').length)");
  return n && n->is_number_integer() ? n->get<int>() : -1;
}

Json measure(const char* phase, int root, const Options& o, int online) {
  std::this_thread::sleep_for(std::chrono::seconds(o.settle));
  const auto before = vn::bench::sampleTree(root);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  const auto after = vn::bench::sampleTree(root);
  const auto shares = vn::bench::sharesBetween(before, after, std::chrono::steady_clock::now() - from);
  return Json{{"phase", phase},
              {"accounts", o.accounts},
              {"online", online},
              {"window_seconds", o.seconds},
              {"program_percent", shares.program + shares.webView},
              {"desktop_process_percent", shares.program},
              {"web_view_percent", shares.webView},
              {"browsers_percent", shares.browsers},
              {"browser_percent_per_account", o.accounts > 0 ? shares.browsers / o.accounts : 0.0},
              {"program_processes", shares.programProcesses},
              {"browser_processes", shares.browserProcesses}};
}

int run(const Options& o) {
  vn::testing::ScratchDir data, keys;
  ::setenv("VN_PROTECT_KEY_FILE", (keys / "protect.key").c_str(), 1);
  vn::standin::StandinGame game;
  check(game.start());
  writeAccounts(data.path(), game, o.accounts);

  auto display = vn::x11::PrivateDisplay::start("1920x1080x24");
  if (!display) throw std::runtime_error(display.error().message());
  vn::x11::TrayHost tray((*display)->name());
  check(tray.start());
  auto launched = Desktop::launch(data.path(), (*display)->name(), {{"VN_GAME_ORIGIN", game.origin()}});
  if (!launched) throw std::runtime_error(launched.error().message());
  Desktop& desktop = **launched;
  Page& page = desktop.page();
  check(desktop.dismissReleaseNotes());
  if (!eventually([&] { return tray.icons().size() == 1; })) throw std::runtime_error("the tray icon never docked");

  // What the card's "无头启动" does, one account after another as a person clicks them.
  for (int i = 0; i < o.accounts; ++i) {
    auto r = page.eval(fmt::format("window.vnApp.StartAccountMode('{}', 'headless').then(() => true)", idOf(i)));
    if (!r) throw std::runtime_error(r.error().message());
    std::this_thread::sleep_for(300ms);
  }
  const auto onlineWithin = std::chrono::seconds(60 + 5 * o.accounts);
  if (!eventually([&] { return onlineCount(page) == o.accounts; }, onlineWithin)) {
    throw std::runtime_error(fmt::format("only {} of {} accounts came online", onlineCount(page), o.accounts));
  }

  const int root = desktop.program().pid();
  if (!desktop.viewable()) throw std::runtime_error("the window is not shown");
  std::cout << measure("shown", root, o, onlineCount(page)).dump() << std::endl;

  if (auto hid = page.eval("window.vnApp.MinimizeToTray().then(() => true)"); !hid) {
    throw std::runtime_error(hid.error().message());
  }
  if (!eventually([&] { return !desktop.viewable(); })) throw std::runtime_error("the window did not hide");
  std::cout << measure("hidden", root, o, onlineCount(page)).dump() << std::endl;

  // "退出" stops every account before the program ends.
  (void)page.eval("window.vnApp.QuitApp()");
  (void)desktop.program()->waitFor(60s);
  removeInstanceLeftovers(data.path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "bench_ui: " << e.what() << "\n";
    return 1;
  }
}
