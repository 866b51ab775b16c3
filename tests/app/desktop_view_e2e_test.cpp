// Seeing and reaching a running account from the main window, used through its page as a
// person would: an online account's card shows a picture of its game page, a click on the
// picture opens the page live, a click and typed text in the live view reach the account's
// page, and a window in the tray asks for no pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>

#include "app/desktop_driver.h"
#include "base/context.h"
#include "base/scratch_dir.h"
#include "cdp/discovery.h"
#include "support/standin_game/server.h"
#include "support/x11/private_display.h"
#include "support/x11/tray_host.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

constexpr auto kOnlineWithin = 60s;
// The stand-in game page's background (#1d2733), which fills most of its window.
constexpr int kPageBackground[3] = {0x1d, 0x27, 0x33};
constexpr const char* kName = "甲";

bool looksLikeThePage(const Json& rgb) {
  if (!rgb.is_array() || rgb.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!rgb[i].is_number() || std::abs(rgb[i].get<int>() - kPageBackground[i]) > 16) return false;
  }
  return true;
}

// The account's game page in its own browser, driven over that browser's DevTools endpoint.
class AccountPage {
 public:
  static Result<AccountPage> connect(int port, const std::string& origin) {
    auto pages = cdp::ListPages(port);
    if (!pages) return fail(pages.error());
    for (const auto& p : *pages) {
      if (p.Type != "page" || !p.URL.starts_with(origin)) continue;
      auto client = cdp::Dial(Context::withTimeout(std::chrono::seconds(5)), p.WebSocketDebuggerURL);
      if (!client) return fail(client.error());
      return AccountPage(*client);
    }
    return failf("端口 {} 上没有游戏页面", port);
  }
  Json eval(const std::string& expression) {
    auto raw = client_->Evaluate(Context::withTimeout(std::chrono::seconds(30)), expression);
    if (!raw || raw->empty()) return Json();
    return Json::parse(*raw, nullptr, false);
  }

 private:
  explicit AccountPage(std::shared_ptr<cdp::Client> client) : client_(std::move(client)) {}
  std::shared_ptr<cdp::Client> client_;
};

class DesktopViewE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- program log ----\n" << readDailyLogs(data.path());
    desktop.reset();
    removeInstanceLeftovers(data.path());
  }

  // One account, started from its card, online on the stand-in game; on `display` (empty for $DISPLAY).
  void startOneAccount(const std::string& display = "") {
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.control().setPlayer("10011", {{"name", kName}}));
    auto token = game.control().token("10011");
    ASSERT_TRUE(token) << token.error().message();
    Json accounts = Json::array({{{"id", "a"}, {"profileDir", "10011"}, {"uid", "10011"}, {"name", kName},
                                  {"serverInfoToken", *token}, {"order", 1}}});
    std::ofstream(data / "accounts.json", std::ios::binary) << accounts.dump();
    auto launched = Desktop::launch(data.path(), display, {{"VN_GAME_ORIGIN", game.origin()}});
    ASSERT_TRUE(launched) << launched.error().message();
    desktop = std::move(*launched);
    auto read = desktop->dismissReleaseNotes();
    ASSERT_TRUE(read) << read.error().message();
    click("e2e.cardButton('甲', '启动')");
    ASSERT_TRUE(page().waitFor("e2e.cardState('甲') === '在线'", kOnlineWithin))
        << page().eval("e2e.cardState('甲')").value_or(Json());
  }
  Page& page() { return desktop->page(); }
  void click(const std::string& element) {
    auto r = page().click(element);
    ASSERT_TRUE(r) << r.error().message();
  }
  int accountPort() {
    auto title = page().eval("e2e.card('甲').querySelector('.state').title");
    std::smatch m;
    std::string text = title && title->is_string() ? title->get<std::string>() : "";
    return std::regex_search(text, m, std::regex("(\\d+)$")) ? std::stoi(m[1]) : 0;
  }

  ScratchDir data;
  ScratchDir keyDir;
  standin::StandinGame game;
  std::unique_ptr<x11::PrivateDisplay> display;  // outlives the program shown on it
  std::unique_ptr<Desktop> desktop;
};

TEST_F(DesktopViewE2E, AnOnlineCardShowsAPictureOfItsGamePage) {
  ASSERT_NO_FATAL_FAILURE(startOneAccount());
  ASSERT_TRUE(page().waitFor("e2e.thumbnail('甲')", 30s)) << "no picture on the card";
  // The lower right of the page is its background, whatever the scene writes at the top.
  auto colour = page().eval("e2e.colourAt(e2e.thumbnail('甲'), 0.9, 0.9)");
  ASSERT_TRUE(colour);
  EXPECT_TRUE(looksLikeThePage(*colour)) << colour->dump();
  EXPECT_EQ(page().eval("e2e.thumbnail('甲').querySelector('.card-thumb-age').hidden").value_or(Json()), true)
      << "a picture of a page that answers is fresh";
}

TEST_F(DesktopViewE2E, AClickOnThePictureOpensTheLiveViewWhereAClickAndTypedTextReachThePage) {
  ASSERT_NO_FATAL_FAILURE(startOneAccount());
  const int port = accountPort();
  ASSERT_GT(port, 0);
  auto game_page = AccountPage::connect(port, game.origin());
  ASSERT_TRUE(game_page) << game_page.error().message();
  // The page records where it is pressed, and offers a field in its top left corner.
  ASSERT_EQ(game_page->eval(R"JS((() => {
    window.__presses = [];
    document.addEventListener('mousedown', (e) => __presses.push([e.clientX, e.clientY, innerWidth, innerHeight]), true);
    const field = document.createElement('input');
    field.id = 'vn-typed';
    field.style.cssText = 'position:fixed;left:0;top:0;width:240px;height:40px;z-index:99';
    document.body.append(field);
    return true;
  })())JS"),
            Json(true));

  ASSERT_TRUE(page().waitFor("e2e.thumbnail('甲')", 30s)) << "no picture on the card";
  click("e2e.thumbnail('甲')");
  const std::string frame = "document.querySelector('.dialog-live .live-frame[data-seq]')";
  ASSERT_TRUE(page().waitFor(frame, 30s)) << "no live frame";
  EXPECT_EQ(page().eval("e2e.dialog('实时画面 · 甲') !== null").value_or(Json()), true);
  auto colour = page().eval("e2e.colourAt(" + frame + ", 0.9, 0.9)");
  ASSERT_TRUE(colour);
  EXPECT_TRUE(looksLikeThePage(*colour)) << colour->dump();

  auto clicked = page().clickAt(frame, 0.6, 0.7);
  ASSERT_TRUE(clicked) << clicked.error().message();
  Json press;
  ASSERT_TRUE(eventually([&] {
    press = game_page->eval("__presses[0] || null");
    return press.is_array();
  })) << "the click did not reach the page";
  const double width = press[2].get<double>(), height = press[3].get<double>();
  EXPECT_NEAR(press[0].get<double>(), 0.6 * width, 0.02 * width + 2) << press.dump();
  EXPECT_NEAR(press[1].get<double>(), 0.7 * height, 0.02 * height + 2) << press.dump();

  // Into the field: a click on it in the live view, then text as an input method gives it.
  auto size = game_page->eval("[innerWidth, innerHeight]");
  ASSERT_TRUE(size.is_array());
  auto onField = page().clickAt(frame, 120 / size[0].get<double>(), 20 / size[1].get<double>());
  ASSERT_TRUE(onField) << onField.error().message();
  ASSERT_TRUE(eventually([&] { return game_page->eval("document.activeElement.id") == "vn-typed"; }))
      << "the field did not take the focus";
  ASSERT_TRUE(page().type("你好 Top War"));
  EXPECT_TRUE(eventually([&] { return game_page->eval("document.getElementById('vn-typed').value") == "你好 Top War"; }))
      << game_page->eval("document.getElementById('vn-typed').value").dump();

  click("document.querySelector('.dialog-live .dialog-x')");
  EXPECT_TRUE(page().waitFor("!document.querySelector('.dialog-live')"));
}

TEST_F(DesktopViewE2E, AWindowInTheTrayAsksForNoPicturesAndCatchesUpWhenShown) {
  // An X server of its own, with a notification area to hide the window in.
  auto started = x11::PrivateDisplay::start();
  if (!started) GTEST_SKIP() << "no X server of our own: " << started.error().message();
  display = std::move(*started);
  x11::TrayHost tray(display->name());
  ASSERT_TRUE(tray.start());
  ASSERT_NO_FATAL_FAILURE(startOneAccount(display->name()));
  ASSERT_TRUE(eventually([&] { return tray.icons().size() == 1; })) << "the icon never docked";
  ASSERT_TRUE(page().waitFor("e2e.thumbnail('甲')", 30s)) << "no picture on the card";
  // Every GetThumbnails the page makes is counted on its way to the program.
  ASSERT_TRUE(page().eval(R"JS((() => {
    const real = window.vnApp;
    window.__pictureCalls = 0;
    window.vnApp = new Proxy({}, { get: (_, name) => {
      if (name !== 'GetThumbnails') return real[name];
      return (...args) => { window.__pictureCalls++; return real.GetThumbnails(...args); };
    } });
    return true;
  })())JS"));
  ASSERT_TRUE(page().waitFor("window.__pictureCalls > 0", 20s)) << "the page asks for no pictures while shown";

  auto chosen = desktop->closeAndChoose("最小化到托盘");
  ASSERT_TRUE(chosen) << chosen.error().message();
  ASSERT_TRUE(eventually([&] { return !desktop->viewable(); })) << "the window stayed on screen";
  ASSERT_TRUE(page().waitFor("document.body.classList.contains('is-window-hidden')", 20s));
  auto before = page().eval("window.__pictureCalls");
  ASSERT_TRUE(before);
  // Three rounds' worth of time.
  std::this_thread::sleep_for(16s);
  EXPECT_EQ(page().eval("window.__pictureCalls").value_or(Json()), *before) << "pictures asked for while in the tray";

  // A second copy brings the window back.
  Program second({.args = {"--data-dir", data.path()}, .env = {{"DISPLAY", display->name()}}});
  ASSERT_TRUE(second) << second.startError();
  ASSERT_TRUE(second->waitFor(30s)) << "the second copy kept running";
  ASSERT_TRUE(eventually([&] { return desktop->viewable(); })) << "the window did not come back";
  EXPECT_TRUE(page().waitFor("window.__pictureCalls > " + before->dump(), 20s)) << "no pictures after the window came back";
}

}  // namespace
}  // namespace vn::app
