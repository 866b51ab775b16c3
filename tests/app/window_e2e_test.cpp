// The main window's life in the real program, each on an X server of its own: a close asks
// the page, "最小化到托盘" hides the window in the notification area, the icon and a second
// launch bring it back, the icon's menu item "退出" ends the program; without a notification
// area the window is only minimised.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "support/x11/private_display.h"
#include "support/x11/tray_host.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    auto started = x11::PrivateDisplay::start();
    if (!started) GTEST_SKIP() << "no X server of our own: " << started.error().message();
    display = std::move(*started);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "---- program log ----\n" << readDailyLogs(data.path());
    removeInstanceLeftovers(data.path());
  }

  void launch() {
    auto launched = Desktop::launch(data.path(), display->name());
    ASSERT_TRUE(launched) << launched.error().message();
    desktop = std::move(*launched);
    auto read = desktop->dismissReleaseNotes();  // a new data directory greets with them
    ASSERT_TRUE(read) << read.error().message();
  }
  bool logged(const std::string& line) { return desktop->logged(line); }

  ScratchDir data;
  ScratchDir keyDir;
  std::unique_ptr<x11::PrivateDisplay> display;
  std::unique_ptr<Desktop> desktop;
};

TEST_F(WindowE2E, CloseAsksOnceTheIconHidesAndBringsBackAndItsMenuEndsTheProgram) {
  x11::TrayHost tray(display->name());
  ASSERT_TRUE(tray.start());
  ASSERT_NO_FATAL_FAILURE(launch());
  Page& page = desktop->page();
  ASSERT_TRUE(eventually([&] { return tray.icons().size() == 1; })) << "the icon never docked";

  // Two close requests: two questions asked, one dialog open, the window stays.
  ASSERT_TRUE(desktop->requestClose());
  ASSERT_TRUE(desktop->requestClose());
  ASSERT_TRUE(page.waitFor("e2e.events['vn:close-requested'] === 2"));
  EXPECT_EQ(page.eval("e2e.dialogs('关闭窗口').length"), Json(1));
  EXPECT_TRUE(desktop->viewable());
  EXPECT_FALSE(desktop->program()->exited());

  auto minimised = page.click("e2e.button('最小化到托盘', e2e.dialog('关闭窗口'))");
  ASSERT_TRUE(minimised) << minimised.error().message();
  EXPECT_TRUE(eventually([&] { return !desktop->viewable(); })) << "the window is still on the screen";
  EXPECT_TRUE(eventually([&] { return logged("[tray] 已收进托盘（前端确认）"); }));
  EXPECT_TRUE(page.waitFor("!e2e.dialog('关闭窗口')"));
  // The page views hear it: the window is out of sight.
  EXPECT_TRUE(page.waitFor("e2e.events['windowVisibility'] === 1 && e2e.shown === false"));
  EXPECT_EQ(page.eval("window.vnApp.IsWindowShown()"), Json(false));

  // A click on the icon brings it back and tells the page.
  auto clicked = tray.click(tray.icons().front(), 1);
  ASSERT_TRUE(clicked) << clicked.error().message();
  EXPECT_TRUE(eventually([&] { return desktop->viewable(); })) << "the icon did not bring the window back";
  EXPECT_TRUE(page.waitFor("e2e.events['vn:shown'] === 1"));
  EXPECT_TRUE(page.waitFor("e2e.events['windowVisibility'] === 2 && e2e.shown === true"));
  EXPECT_EQ(page.eval("window.vnApp.IsWindowShown()"), Json(true));

  // Hidden once more; a second copy of the program only brings the window back.
  auto again = desktop->closeAndChoose("最小化到托盘");
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(eventually([&] { return !desktop->viewable(); }));
  {
    Program second({.args = {"--data-dir", data.path()}, .env = {{"DISPLAY", display->name()}}});
    ASSERT_TRUE(second) << second.startError();
    auto status = second->waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the second copy kept running";
    EXPECT_TRUE(status->success()) << status->describe();
  }
  EXPECT_TRUE(eventually([&] { return desktop->viewable(); })) << "the second launch did not bring the window back";
  EXPECT_TRUE(page.waitFor("e2e.events['vn:shown'] === 2"));

  // The icon's menu: a right click opens it, its last item "退出" ends the program.
  ASSERT_TRUE(tray.click(tray.icons().front(), 3));
  std::optional<x11::Geometry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = x11::findPopup(display->name(), desktop->program().pid())).has_value(); }))
      << "no menu";
  ASSERT_TRUE(x11::clickAt(display->name(), menu->x + menu->width / 2, menu->y + menu->height * 4 / 5, 1));
  auto ended = desktop->program()->waitFor(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "the program kept running";
  EXPECT_TRUE(ended->success()) << ended->describe();
  EXPECT_TRUE(eventually([&] { return tray.icons().empty(); })) << "the icon stayed";
  EXPECT_TRUE(logged("[app] 退出（用户确认）"));
  EXPECT_TRUE(logged("[tray] 消息循环结束"));
  EXPECT_FALSE(logged("等托盘收尾超时"));
}

TEST_F(WindowE2E, InterruptAndHangUpEndTheProgramAsTheQuitItemDoes) {
  x11::TrayHost tray(display->name());
  ASSERT_TRUE(tray.start());
  for (auto [sig, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    auto launched = Desktop::launch(data.path(), display->name());
    ASSERT_TRUE(launched) << name << ": " << launched.error().message();
    desktop = std::move(*launched);
    ASSERT_TRUE(eventually([&] { return tray.icons().size() == 1; })) << name << ": the icon never docked";
    ASSERT_EQ(::kill(desktop->program().pid(), sig), 0);
    auto ended = desktop->program()->waitFor(std::chrono::seconds(30));
    ASSERT_TRUE(ended) << name << ": the program kept running";
    EXPECT_TRUE(ended->success()) << name << ": " << ended->describe();
    EXPECT_TRUE(logged(std::string("[app] 退出（收到 ") + name + "）")) << name;
    EXPECT_TRUE(eventually([&] { return tray.icons().empty(); })) << name << ": the icon stayed";
    desktop.reset();
  }
}

TEST_F(WindowE2E, WithoutANotificationAreaTheWindowIsMinimisedNeverHidden) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The page's theme switch reaches the window frame too (window managers read the variant).
  auto variant = [&] { return x11::textProperty(display->name(), desktop->window(), "_GTK_THEME_VARIANT"); };
  EXPECT_TRUE(eventually([&] { return variant() == "light"; })) << variant();
  auto toggled = desktop->page().click("document.querySelector('.theme-toggle')");
  ASSERT_TRUE(toggled) << toggled.error().message();
  EXPECT_TRUE(eventually([&] { return variant() == "dark"; })) << variant();

  auto chosen = desktop->closeAndChoose("最小化到托盘");
  ASSERT_TRUE(chosen) << chosen.error().message();
  ASSERT_TRUE(eventually([&] { return logged("[tray] 系统没有通知区域，已改为最小化窗口（前端确认）"); }));
  EXPECT_TRUE(desktop->viewable()) << "a hidden window could never be brought back";
  EXPECT_TRUE(desktop->page().waitFor("e2e.events['windowVisibility'] === 1 && e2e.shown === false"));
  EXPECT_FALSE(logged("[tray] 已收进托盘"));
  EXPECT_FALSE(desktop->program()->exited());
}

}  // namespace
}  // namespace vn::app
