// vn-desktop-screenshots <output folder>: shows the main window with a few stand-in accounts
// (one of them started against the stand-in game) on a private X display and saves it in
// the light and the dark theme as screenshot-light.png and screenshot-dark.png; then, from
// the same page, one card with its health strip (health-card-light.png, -dark), the running
// card with the picture of its game page (thumbnail-card-light.png, -dark), that page in the
// live view (live-view-light.png, -dark) and the "账号健康" view over a week (health-light.png,
// -dark). The accounts' past week is a made-up journal written before the program starts.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "base/time.h"
#include "health/event.h"
#include "health/journal_reader.h"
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

// A week of each sample account: sessions of a few hours with the kind of trouble each one
// tends to have; the first account is kept free for its live session of today.
void writeSampleJournal(const fs::path& dataDir, int64_t now) {
  using vn::health::Event;
  using vn::health::EventType;
  struct Trouble {
    const char* kind;
    const char* reason;
  };
  const Trouble kTrouble[][3] = {
      {{"kick-out", "其他终端登录（账号重复登录）"}, {"user-stop", "手动停止"}, {"link-lost", "与服务器断开（可能是网络异常或服务器维护）"}},
      {{"kick-out", "被 GM 踢下线"}, {"user-stop", "手动停止"}, {"ban", "账号被封禁（解封时间 2026-12-25 10:00）"}},
      {{"maintenance", "服务器维护/停服"}, {"user-stop", "手动停止"}, {"maintenance", "服务器要求重启客户端（更新/停服）"}},
      {{"link-lost", "与服务器断开（可能是网络异常或服务器维护）"}, {"user-stop", "手动停止"}, {"kick-out", "长时间空闲被踢下线"}},
      {{"login-timeout", "登录超时（90 秒未进入游戏，服务器可能正在维护），请检查凭证或服务器状态"}, {"user-stop", "手动停止"},
       {"link-lost", "与服务器断开（可能是网络异常或服务器维护）"}},
  };
  constexpr int64_t kMinute = 60'000;
  for (size_t i = 0; i < std::size(kSamples); ++i) {
    const std::string uid = kSamples[i].uid, id = "sample-" + uid;
    std::map<std::string, std::string> days;
    auto put = [&](Event e) {
      e.id = id;
      days[vn::localDate(vn::fromUnixMs(e.at))] += vn::health::encodeEvent(e) + "\n";
    };
    unsigned seed = 7 + unsigned(i) * 131;
    auto next = [&](int range) { return int((seed = seed * 1103515245u + 12345u) >> 8) % range; };
    const int64_t end = i == 0 ? now - 90 * kMinute : now;
    for (int64_t t = now - 8 * kDayMs; t < end;) {
      t += (30 + next(300)) * kMinute;
      const int64_t closeAt = t + (60 + next(i == 4 ? 120 : 420)) * kMinute;
      if (closeAt >= end) break;
      const Trouble* pick = &kTrouble[i][next(3)];
      // The ban comes late in the week, so the week shows what led up to it.
      if (std::string_view(pick->kind) == "ban" && closeAt < now - 2 * kDayMs) pick = &kTrouble[i][0];
      const Trouble& trouble = *pick;
      put({.at = t, .type = EventType::Start, .origin = next(2) ? "scheduler" : "relogin"});
      if (std::string_view(trouble.kind) != "login-timeout") put({.at = t + kMinute / 2, .type = EventType::Online});
      put({.at = closeAt, .type = EventType::Closed, .kind = trouble.kind, .reason = trouble.reason});
      if (std::string_view(trouble.kind) == "ban") break;
      t = closeAt;
    }
    const fs::path folder = dataDir / "logs" / uid;
    fs::create_directories(folder);
    for (const auto& [date, text] : days) std::ofstream(folder / vn::health::journalFileName(date), std::ios::binary) << text;
  }
}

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
    // The game knows the characters by the same names, so the running card keeps its name.
    if (auto r = game.control().setPlayer(s.uid, {{"name", s.name}}); !r) throw std::runtime_error(r.error().message());
    accounts.push_back({{"id", std::string("sample-") + s.uid}, {"profileDir", s.uid}, {"uid", s.uid}, {"name", s.name},
                        {"serverId", "1"}, {"lastLoginAt", now - order * 3 * 3600 * 1000}, {"serverInfoToken", *token},
                        {"order", order}});
    ++order;
  }
  std::ofstream(data / "accounts.json", std::ios::binary) << accounts.dump();
  writeSampleJournal(data.path(), now);

  auto display = vn::x11::PrivateDisplay::start();
  if (!display) throw std::runtime_error(display.error().message());
  auto desktop = Desktop::launch(data.path(), (*display)->name(), {{"VN_GAME_ORIGIN", game.origin()}});
  if (!desktop) throw std::runtime_error(desktop.error().message());
  Page& page = (*desktop)->page();
  if (auto r = (*desktop)->dismissReleaseNotes(); !r) throw std::runtime_error(r.error().message());

  // One account running, so the picture shows a live card.
  if (auto r = page.click("e2e.cardButton('北境·阿澈', '启动')"); !r) throw std::runtime_error(r.error().message());
  if (!page.waitFor("e2e.cardState('北境·阿澈') === '在线'", 60s)) {
    throw std::runtime_error("the sample account did not come online; the program's log:\n" + readDailyLogs(data.path()));
  }
  // Without the toasts, which cover the cards at the bottom.
  if (!page.waitFor("document.querySelectorAll('.toast').length === 0", 10s)) throw std::runtime_error("toasts stayed");

  fs::create_directories(out);
  auto save = [&](const std::string& name, const std::string& element = {}) {
    auto png = page.screenshotPng(element);
    if (!png) throw std::runtime_error(png.error().message());
    std::ofstream(out / name, std::ios::binary) << *png;
    std::cout << (out / name).string() << "\n";
  };
  auto check = [](const vn::Result<void>& r) {
    if (!r) throw std::runtime_error(r.error().message());
  };
  // The strips of the cards come with the first health summary.
  if (!page.waitFor("window.vnApp.HealthSummary(24).then(() => true)", 10s)) throw std::runtime_error("no health summary");
  const std::string liveCard = "document.querySelector('.card[data-id=\"sample-10086\"]')";
  // The running card shows its game page once the first picture has arrived.
  if (!page.waitFor("e2e.thumbnail('北境·阿澈')", 30s)) throw std::runtime_error("no picture on the running card");
  const std::string liveFrame = "document.querySelector('.dialog-live .live-frame[data-seq]')";
  auto pictures = [&](const char* theme) {
    save(fmt::format("screenshot-{}.png", theme));
    save(fmt::format("health-card-{}.png", theme), liveCard);
    save(fmt::format("thumbnail-card-{}.png", theme), liveCard);
    check(page.click("e2e.thumbnail('北境·阿澈')"));
    if (!page.waitFor(liveFrame, 30s)) throw std::runtime_error("the live view showed no frame");
    if (!page.waitFor("document.getAnimations().length === 0")) throw std::runtime_error("the live view kept opening");
    save(fmt::format("live-view-{}.png", theme), "document.querySelector('.dialog-live')");
    check(page.click("document.querySelector('.dialog-live .dialog-x')"));
    if (!page.waitFor("!document.querySelector('.dialog-live')")) throw std::runtime_error("the live view stayed");
    check(page.click("document.querySelector('.topbar button[title^=\"各账号\"]')"));
    check(page.click("[...document.querySelectorAll('.seg-btn')].find((b) => b.textContent === '周')"));
    if (!page.waitFor("document.querySelectorAll('.health-row[data-id]').length === 5 && "
                      "document.querySelector('.health-status').textContent === ''")) {
      throw std::runtime_error("the health view did not fill");
    }
    save(fmt::format("health-{}.png", theme), "document.querySelector('.dialog-health')");
    check(page.click("document.querySelector('.dialog-x')"));
    if (!page.waitFor("!document.querySelector('.dialog-health')")) throw std::runtime_error("the health view stayed");
  };
  pictures("light");
  check(page.click("document.querySelector('.theme-toggle')"));
  if (!page.waitFor("document.documentElement.classList.contains('dark')")) throw std::runtime_error("no dark theme");
  if (!page.waitFor("document.getAnimations().length === 0")) throw std::runtime_error("the theme kept changing");
  pictures("dark");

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
