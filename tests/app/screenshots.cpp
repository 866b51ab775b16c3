// vn-desktop-screenshots <output folder>: shows the main window with a few stand-in accounts
// (one of them started against the stand-in game) on a private X display and saves it in
// the light and the dark theme as screenshot-light.png and screenshot-dark.png.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"
#include "support/x11/private_display.h"

namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using namespace std::chrono_literals;

constexpr int64_t kDayMs = 24LL * 3600 * 1000;

struct Sample {
  const char* uid;
  const char* name;
  const char* platform;
  int64_t ageDays;  // how old the credential is (it lasts 30 days)
};

constexpr Sample kSamples[] = {
    {"10086", "北境·阿澈", "webgame", 2},  {"10087", "风暴之眼", "appqq", 12},
    {"10088", "铁壁军团", "appmobile", 28}, {"10089", "晨星", "webgame", 5},
    {"10090", "小号-07", "webgame", 29},
};

int run(const fs::path& out) {
  vn::testing::ScratchDir data, keys;
  ::setenv("VN_PROTECT_KEY_FILE", (keys / "protect.key").c_str(), 1);
  vn::standin::StandinGame game;
  if (auto r = game.start(); !r) throw std::runtime_error(r.error().message());

  const int64_t now = vn::standin::unixMillisNow();
  Json accounts = Json::array();
  int order = 1;
  for (const auto& s : kSamples) {
    auto token = game.control().token(s.uid, s.platform, "1", now - s.ageDays * kDayMs);
    if (!token) throw std::runtime_error(token.error().message());
    accounts.push_back({{"id", std::string("sample-") + s.uid}, {"profileDir", s.uid}, {"uid", s.uid}, {"name", s.name},
                        {"serverId", "1"}, {"lastLoginAt", now - order * 3 * 3600 * 1000}, {"serverInfoToken", *token},
                        {"order", order}});
    ++order;
  }
  std::ofstream(data / "accounts.json", std::ios::binary) << accounts.dump();

  auto display = vn::x11::PrivateDisplay::start();
  if (!display) throw std::runtime_error(display.error().message());
  auto desktop = Desktop::launch(data.path(), (*display)->name(), {{"VN_GAME_ORIGIN", game.origin()}});
  if (!desktop) throw std::runtime_error(desktop.error().message());
  Page& page = (*desktop)->page();
  if (auto r = (*desktop)->dismissReleaseNotes(); !r) throw std::runtime_error(r.error().message());

  // One account running, so the picture shows a live card.
  if (auto r = page.click("e2e.cardButton('北境·阿澈', '启动')"); !r) throw std::runtime_error(r.error().message());
  if (!page.waitFor("e2e.cardState('北境·阿澈') === '在线'", 60s)) throw std::runtime_error("the sample account did not come online");
  // Without the toasts, which cover the cards at the bottom.
  if (!page.waitFor("document.querySelectorAll('.toast').length === 0", 10s)) throw std::runtime_error("toasts stayed");

  fs::create_directories(out);
  auto save = [&](const char* name) {
    auto png = page.screenshotPng();
    if (!png) throw std::runtime_error(png.error().message());
    std::ofstream(out / name, std::ios::binary) << *png;
    std::cout << (out / name).string() << "\n";
  };
  save("screenshot-light.png");
  if (auto r = page.click("document.querySelector('.theme-toggle')"); !r) throw std::runtime_error(r.error().message());
  if (!page.waitFor("document.documentElement.classList.contains('dark')")) throw std::runtime_error("no dark theme");
  if (!page.waitFor("document.getAnimations().length === 0")) throw std::runtime_error("the theme kept changing");
  save("screenshot-dark.png");

  if (auto r = (*desktop)->closeAndChoose("退出程序"); !r) throw std::runtime_error(r.error().message());
  (*desktop)->program()->waitFor(30s);
  removeInstanceLeftovers(data.path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vn-desktop-screenshots <output folder>\n";
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "screenshots: " << e.what() << "\n";
    return 1;
  }
}
