#include "app/window_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/log.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

using std::chrono::steady_clock;

// Records what the lifecycle asks of the window; the icon behaves as the test sets it up.
class FakeShell : public Shell {
 public:
  enum class Icon { ExitsWhenAsked, NeverExits };

  void emitEvent(const std::string& name, const Json&) override { record("event " + name); }
  void showWindow() override { record("show"); }
  void hideWindow(std::function<void(bool)> done) override {
    record(trayHost ? "hide" : "minimize");
    done(trayHost);
  }
  void setDarkTheme(bool dark) override { record(dark ? "theme dark" : "theme light"); }
  void quit() override { record("quit"); }
  void runTray(TrayHandlers h) override {
    record("tray up");
    {
      std::lock_guard lk(mu);
      handlers = std::move(h);
    }
    handlers.ready();
  }
  void quitTray() override {
    record("tray down");
    if (icon == Icon::ExitsWhenAsked) handlers.exited();
  }

  std::vector<std::string> calls() {
    std::lock_guard lk(mu);
    return log;
  }
  size_t count(const std::string& call) {
    auto all = calls();
    return static_cast<size_t>(std::count(all.begin(), all.end(), call));
  }

  bool trayHost = true;
  Icon icon = Icon::ExitsWhenAsked;
  TrayHandlers handlers;

 private:
  void record(std::string call) {
    std::lock_guard lk(mu);
    log.push_back(std::move(call));
  }
  std::mutex mu;
  std::vector<std::string> log;
};

struct Fixture {
  Fixture() { lifecycle.attach(shell); }
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  WindowLifecycle lifecycle;
};

TEST(WindowLifecycleTest, CloseAsksThePageOnlyOnceItHasLoadedAndNeverWhenQuitting) {
  Fixture f;
  EXPECT_FALSE(f.lifecycle.beforeClose());  // still loading: the window closes, the program ends
  EXPECT_EQ(f.shell->count("event vn:close-requested"), 0u);

  f.lifecycle.pageReady();
  EXPECT_TRUE(f.lifecycle.beforeClose());
  EXPECT_TRUE(f.lifecycle.beforeClose());  // the page keeps its one dialog
  EXPECT_EQ(f.shell->count("event vn:close-requested"), 2u);

  f.lifecycle.QuitApp();
  EXPECT_FALSE(f.lifecycle.beforeClose());
  EXPECT_EQ(f.shell->count("event vn:close-requested"), 2u);
}

TEST(WindowLifecycleTest, HidingHappensOnceUntilTheWindowIsBack) {
  struct Case {
    bool trayHost;
    std::string put;   // what the window is asked
    std::string line;  // what the log says
  };
  const Case cases[] = {
      {true, "hide", "[tray] 已收进托盘（前端确认）"},
      {false, "minimize", "[tray] 系统没有通知区域，已改为最小化窗口（前端确认）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.put);
    Fixture f;
    f.shell->trayHost = c.trayHost;
    f.lifecycle.pageReady();
    log::ScopedCapture cap;

    f.lifecycle.MinimizeToTray();
    f.lifecycle.MinimizeToTray();
    EXPECT_TRUE(f.lifecycle.hidden());
    EXPECT_EQ(f.shell->count(c.put), 1u);
    EXPECT_EQ(cap->count(c.line), 1u);

    f.lifecycle.showMainWindow();  // icon, menu or a second launch
    EXPECT_FALSE(f.lifecycle.hidden());
    EXPECT_EQ(f.shell->count("show"), 1u);
    EXPECT_EQ(f.shell->count("event vn:shown"), 1u);
    f.lifecycle.showMainWindow();  // shown again while shown: the page is told again
    EXPECT_EQ(f.shell->count("event vn:shown"), 2u);

    f.lifecycle.MinimizeToTray();
    EXPECT_EQ(f.shell->count(c.put), 2u);
    // Brought back by the user outside the program (taskbar): the next request works again.
    f.lifecycle.windowRestored();
    f.lifecycle.MinimizeToTray();
    EXPECT_EQ(f.shell->count(c.put), 3u);
    EXPECT_EQ(cap->count(c.line), 3u);
  }
}

TEST(WindowLifecycleTest, QuitTakesTheIconDownThenEndsTheShell) {
  Fixture f;
  f.lifecycle.pageReady();
  log::ScopedCapture cap;
  f.lifecycle.QuitApp();
  EXPECT_TRUE(f.lifecycle.quitting());
  auto calls = f.shell->calls();
  auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  ASSERT_LT(at("tray down"), static_cast<long>(calls.size()));
  EXPECT_LT(at("tray down"), at("quit"));
  EXPECT_EQ(f.shell->count("quit"), 1u);
  EXPECT_TRUE(cap->contains("[tray] 消息循环结束"));
  EXPECT_TRUE(cap->contains("[app] 退出（用户确认）"));
  EXPECT_FALSE(cap->contains("等托盘收尾超时"));

  // The shut-down hook stops the icon again: nothing more is asked of it and nothing waits.
  auto before = steady_clock::now();
  f.lifecycle.stopTray();
  EXPECT_LT(steady_clock::now() - before, kTrayStopWait / 2);
  EXPECT_EQ(f.shell->count("tray down"), 1u);
}

TEST(WindowLifecycleTest, AnIconThatDoesNotGoAwayHoldsQuittingUpOnlyBriefly) {
  Fixture f;
  f.shell->icon = FakeShell::Icon::NeverExits;
  f.lifecycle.pageReady();
  log::ScopedCapture cap;
  auto before = steady_clock::now();
  f.lifecycle.QuitApp();
  auto waited = steady_clock::now() - before;
  EXPECT_GE(waited, kTrayStopWait);
  EXPECT_LT(waited, kTrayStopWait * 4);
  EXPECT_TRUE(cap->contains("[tray] 等托盘收尾超时（800ms），图标可能要鼠标划过才消失"));
  EXPECT_EQ(f.shell->count("quit"), 1u);
}

TEST(WindowLifecycleTest, TheIconMenuNeverBlocksTheShellThread) {
  Fixture f;
  f.shell->icon = FakeShell::Icon::NeverExits;
  log::ScopedCapture cap;
  f.lifecycle.pageReady();
  f.lifecycle.pageReady();  // the icon starts once
  EXPECT_EQ(f.shell->count("tray up"), 1u);
  EXPECT_TRUE(cap->contains("[tray] 托盘就绪"));

  f.shell->handlers.showMain();
  EXPECT_EQ(f.shell->count("event vn:shown"), 1u);

  // "退出" waits for the icon, which needs the very thread the menu runs on: it must return
  // at once and quit on a task of its own.
  auto before = steady_clock::now();
  f.shell->handlers.quit();
  EXPECT_LT(steady_clock::now() - before, kTrayStopWait / 2);
  auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (f.shell->count("quit") == 0 && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(f.shell->count("quit"), 1u);
  EXPECT_TRUE(f.lifecycle.quitting());
}

TEST(WindowLifecycleTest, ASignalQuitsAsTheMenuItemDoesOnATaskOfItsOwnAndOnlyOnce) {
  Fixture f;
  f.shell->icon = FakeShell::Icon::NeverExits;
  f.lifecycle.pageReady();
  log::ScopedCapture cap;
  auto before = steady_clock::now();
  f.lifecycle.quitOnSignal("SIGTERM");  // on the shell's thread, which the icon needs
  EXPECT_LT(steady_clock::now() - before, kTrayStopWait / 2);
  ASSERT_TRUE(testsupport::waitUntil([&] { return f.shell->count("quit") == 1; }, std::chrono::seconds(20)));
  EXPECT_TRUE(f.lifecycle.quitting());
  EXPECT_EQ(f.shell->count("tray down"), 1u);
  EXPECT_TRUE(cap->contains("[app] 退出（收到 SIGTERM）"));

  // A desktop session that ends sends SIGHUP right after SIGTERM; once quitting, a request
  // starts no second quit.
  f.lifecycle.quitOnSignal("SIGHUP");
  Fixture confirmed;
  confirmed.lifecycle.QuitApp();
  confirmed.lifecycle.quitOnSignal("SIGINT");
  EXPECT_EQ(f.shell->count("quit"), 1u);
  EXPECT_EQ(confirmed.shell->count("quit"), 1u);
  EXPECT_FALSE(cap->contains("SIGHUP"));
  EXPECT_FALSE(cap->contains("SIGINT"));
}

TEST(WindowLifecycleTest, TheUserQuitHookHearsTheQuitButtonAndTheIconsQuitButNoSignal) {
  struct Case {
    std::string how;
    std::function<void(Fixture&)> quit;
    bool byUser;
  };
  const Case cases[] = {
      {"退出程序", [](Fixture& f) { f.lifecycle.QuitApp(); }, true},
      {"the icon's 退出", [](Fixture& f) { f.shell->handlers.quit(); }, true},
      {"SIGTERM", [](Fixture& f) { f.lifecycle.quitOnSignal("SIGTERM"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Fixture f;
    std::atomic<int> told{0};
    f.lifecycle.onUserQuit([&] {
      // Told before the shell ends, while the accounts still run.
      EXPECT_EQ(f.shell->count("quit"), 0u);
      ++told;
    });
    f.lifecycle.pageReady();
    c.quit(f);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.shell->count("quit") == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(told.load(), c.byUser ? 1 : 0);
  }
}

TEST(WindowLifecycleTest, WithoutAShellNothingHappensAndWithoutAnIconNothingWaits) {
  WindowLifecycle alone;
  alone.MinimizeToTray();
  alone.SetWindowTheme(true);
  alone.QuitApp();
  EXPECT_FALSE(alone.hidden());
  EXPECT_FALSE(alone.quitting());

  Fixture f;
  auto before = steady_clock::now();
  f.lifecycle.stopTray();  // the page never loaded, so there is no icon to wait for
  EXPECT_LT(steady_clock::now() - before, kTrayStopWait / 2);
  EXPECT_EQ(f.shell->count("tray down"), 0u);

  f.lifecycle.SetWindowTheme(true);
  f.lifecycle.SetWindowTheme(false);
  EXPECT_EQ(f.shell->calls(), (std::vector<std::string>{"theme dark", "theme light"}));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

TEST(WindowLifecycleTest, ThePageAndTheObserverHearEachChangeOfVisibilityOnce) {
  Fixture f;
  std::vector<bool> observed;
  f.lifecycle.onVisibilityChanged([&](bool shown) { observed.push_back(shown); });
  f.lifecycle.pageReady();
  EXPECT_TRUE(f.lifecycle.shown());

  f.lifecycle.MinimizeToTray();    // hidden in the tray
  f.lifecycle.showMainWindow();    // back through the icon
  f.lifecycle.windowMinimized();   // minimised by the user
  f.lifecycle.windowMinimized();   // no change
  f.lifecycle.windowRestored();    // back through the taskbar
  f.lifecycle.showMainWindow();    // already shown: no change
  EXPECT_EQ(observed, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(f.shell->count("event windowVisibility"), 4u);
  EXPECT_TRUE(f.lifecycle.shown());
}

}  // namespace
}  // namespace vn::app
