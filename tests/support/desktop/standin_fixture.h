#pragma once
// The program's components running real Chromium browsers against the stand-in game, in manual
// time: the test moves the clock, so the 90-second scene wait, the link watch and re-login
// intervals take a moment. Frames are stamped with the same clock, and the stand-in sends
// frames often, so accounts that are meant to stay healthy stay fresh while time moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/token.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "chrome/chrome_test_util.h"
#include "chrome/manager.h"
#include "desktop/account_view.h"
#include "desktop/desktop.h"
#include "sessions/link_state.h"
#include "support/desktop/closed_recorder.h"
#include "support/desktop/source_page_scripts.h"
#include "support/wait_until.h"
#include "base/task.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"

namespace vn::testing {

using accounts::Settings;
using desktop::AccountView;
using sessions::InstanceState;

using namespace std::chrono_literals;

class StandinDesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    testsupport::useSourcePageScripts();
    ASSERT_TRUE(game.start());
    ::setenv("VN_GAME_ORIGIN", game.origin().c_str(), 1);
    ASSERT_TRUE(game.control().setPlayer("*", {{"frameIntervalMs", 20}}));
    clockGuard.emplace(clock);
    auto made = desktop::Desktop::Open(dir.path());
    ASSERT_TRUE(made) << made.error().message();
    desk = *made;
    desk->sessions().addListener(closed);
  }

  void TearDown() override {
    if (desk) desk->sessions().StopAll();
    EXPECT_TRUE(waitForTasks(30s));
    desk.reset();
    game.stop();
  }

  // Imports a token the stand-in issued for uid; createAtMs 0 means now.
  std::string importAccount(const std::string& uid, const std::string& platform = "webgame", int64_t createAtMs = 0,
                            const std::string& qqAccess = "", const std::string& qqOpenid = "") {
    auto token = game.control().token(uid, platform, "1", createAtMs);
    EXPECT_TRUE(token);
    if (!token) return {};
    auto view = desk->ImportAccount(*token, account::loginMethodLabel(platform), qqAccess, qqOpenid);
    EXPECT_TRUE(view) << view.error().message();
    return view ? view->ID : std::string();
  }

  void setSettings(const std::string& id, const std::function<void(Settings&)>& edit) {
    Settings s = desk->accounts().settingsOf(id);
    edit(s);
    ASSERT_TRUE(desk->accounts().SaveSettings(id, s));
  }

  AccountView view(const std::string& id) {
    auto v = desk->GetAccount(id);
    EXPECT_TRUE(v);
    return v ? *v : AccountView{};
  }
  InstanceState stateOf(const std::string& id) { return view(id).State; }

  // Moves the clock on by total, step by step, with a short real pause after each step so
  // that the pages' frames (and the scene probes) catch up with the time.
  void pass(TimeSource::duration total, TimeSource::duration step = 2s) {
    for (TimeSource::duration done{}; done < total; done += step) {
      clock->advance(std::min(step, total - done));
      std::this_thread::sleep_for(50ms);
    }
  }

  // Moves the clock a scene-probe interval at a time until pred holds; false after
  // realTimeout of real time. Each step waits (briefly) until some task sleeps on the clock
  // besides the link watch, and leaves the pages a moment of real time, so that a slow
  // machine slows the clock down rather than starving the pages of time to react.
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds realTimeout = 30s,
                 TimeSource::duration step = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      (void)clock->waitForSleepers(2, 500ms);
      clock->advance(step);
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // Polls in real time, without moving the clock.
  static bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds realTimeout = 30s) {
    return testsupport::waitUntil(pred, realTimeout);
  }

  // Waits for the stand-in to see a login of each account made at or after sinceMs (real
  // Unix ms) without moving the clock, then lets the scene waits run until all are online.
  ::testing::AssertionResult bringOnline(const std::vector<std::pair<std::string, std::string>>& idAndUid,
                                         int64_t sinceMs = 0) {
    for (const auto& [id, uid] : idAndUid) {
      auto login =
          game.control().waitForLogin(uid, 45s, [&](const standin::LoginRecord& r) { return r.at >= sinceMs; });
      if (!login) return ::testing::AssertionFailure() << login.error().message() << "\n" << describe(id);
    }
    auto allOnline = [&] {
      for (const auto& [id, uid] : idAndUid)
        if (stateOf(id) != InstanceState::Online) return false;
      return true;
    };
    if (!pumpUntil(allOnline)) {
      auto failure = ::testing::AssertionFailure() << "not online:";
      for (const auto& [id, uid] : idAndUid) failure << "\n  " << describe(id);
      return failure;
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult bringOnline(const std::string& id, const std::string& uid, int64_t sinceMs = 0) {
    return bringOnline({{id, uid}}, sinceMs);
  }

  // Moves the clock to the link watch's next pass and waits until that pass is over.
  void tickLinkWatch() {
    const uint64_t before = desk->sessions().linkTicks();
    clock->advance(sessions::kLinkTickPeriod);
    ASSERT_TRUE(waitUntil([&] { return desk->sessions().linkTicks() > before; }, 10s));
    std::this_thread::sleep_for(150ms);  // healthy accounts hear from the server meanwhile
  }

  std::string describe(const std::string& id) {
    auto v = view(id);
    return fmt::format("{} state={} scene={} err={}", id, sessions::stateName(v.State), v.Scene, v.LastError);
  }

  // The account's browser process, or 0.
  int browserPid(const std::string& id) {
    auto instance = desk->browsers().Get(id);
    return instance ? instance->PID : 0;
  }

  static std::string commandLine(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (char& c : text)
      if (c == '\0') c = ' ';
    return " " + text;
  }

  // Gone, or only a zombie waiting to be reaped.
  static bool processGone(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    if (stat.empty()) return true;
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  }

  std::vector<ClosedRecorder::Closed> eventsOf(const std::string& id) { return closed->of(id); }

  vn::testing::ScratchDir dir, keyDir;
  standin::StandinGame game;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<ScopedDefaultClock> clockGuard;
  std::shared_ptr<desktop::Desktop> desk;
  std::shared_ptr<ClosedRecorder> closed = std::make_shared<ClosedRecorder>();
};

}  // namespace vn::testing
