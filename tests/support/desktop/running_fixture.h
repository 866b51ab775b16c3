#pragma once
// The program's components over a scratch data directory for the tests of running accounts without a
// browser: time is a ManualClock, the injection assets cannot be found (so no start ever
// launches anything), and records are put into the sessions component's map directly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "cdp/client.h"
#include "cdp/transport.h"
#include "inject/program_path.h"
#include "sessions/link_state.h"
#include "desktop/desktop.h"
#include "support/desktop/closed_recorder.h"
#include "support/wait_until.h"
#include "support/desktop/sessions_test_access.h"
#include "base/task.h"
#include "wsmon/monitor.h"

namespace vn::testing {

using accounts::Settings;
using sessions::InstanceState;
using sessions::Runtime;
using sessions::SessionsTestAccess;

// A DevTools connection that stays open and silent until it is closed.
class SilentTransport : public cdp::Transport {
 public:
  Result<std::string_view> read() override {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_; });
    return fail("closed");
  }
  Result<void> write(std::span<const std::string>) override { return {}; }
  Result<void> close() override {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

inline std::string joinedLines(const log::ScopedCapture& cap) {
  std::string all;
  for (const auto& l : cap->lines()) all += l + "\n";
  return all;
}

// A server-info token as the game issues it.
inline std::string makeToken(const std::string& uid, const std::string& platform = "webgame",
                             int64_t createAtMs = 1'700'000'000'000, const std::string& serverId = "7") {
  return base64::encode(serverId + "," + platform + ",0,ws://127.0.0.1:1/ws/" + serverId + "," +
                        std::to_string(createAtMs) + ",zh,0,0,0," + uid + "," + uid + ";signature");
}

class RunningFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    for (const char* var : {"VN_LIB_JS", "VN_PANEL_JS", "VN_TASKS_JSON"}) ::unsetenv(var);
    program.emplace(programDir / "vn-desktop");
    clockGuard.emplace(clock);
  }

  void TearDown() override {
    if (desk) desk->sessions().StopAll();
    EXPECT_TRUE(waitForTasks(std::chrono::seconds(10)));
    desk.reset();
  }

  // Accounts "a", "b", "c", … with uids 101, 102, … at places 1, 2, …
  void open(int accounts) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < accounts; ++i) {
      std::string uid = std::to_string(101 + i);
      list.push_back({{"id", std::string(1, char('a' + i))},
                      {"profileDir", uid},
                      {"uid", uid},
                      {"name", "号" + uid},
                      {"order", i + 1}});
    }
    std::ofstream(dir / "accounts.json") << list.dump();
    auto made = desktop::Desktop::Open(dir.path());
    ASSERT_TRUE(made) << made.error().message();
    desk = *made;
    desk->sessions().addListener(closed);
  }

  void setSettings(const std::string& id, bool autoRelogin, int reloginMin = 15) {
    Settings s = Settings::defaults();
    s.AutoRelogin = autoRelogin;
    s.ReloginMin = reloginMin;
    ASSERT_TRUE(desk->accounts().SaveSettings(id, s));
  }

  // A record of a running instance with a live (silent) DevTools connection and a monitor.
  std::shared_ptr<Runtime> putRunning(const std::string& id, InstanceState state = InstanceState::Online,
                                      bool headless = false) {
    auto rt = std::make_shared<Runtime>();
    rt->state = state;
    rt->headless = headless;
    rt->client = cdp::Client::Open(std::make_unique<SilentTransport>(), "ws://test/" + id);
    rt->monitor = std::make_shared<wsmon::Monitor>();
    SessionsTestAccess::putRuntime(desk->sessions(), id, rt);
    return rt;
  }

  std::vector<ClosedRecorder::Closed> closedEvents() { return closed->all(); }

  // Polls (in real time) until pred holds; false after the timeout.
  template <class P>
  static bool waitUntil(P pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testsupport::waitUntil(std::move(pred), timeout);
  }

  // Moves the clock to the link watch's next pass and waits until that pass is over.
  void tickLinkWatch() {
    const uint64_t before = desk->sessions().linkTicks();
    clock->advance(sessions::kLinkTickPeriod);
    ASSERT_TRUE(waitUntil([&] { return desk->sessions().linkTicks() > before; }));
  }

  // Lets the tasks that the last step started finish.
  static void settle() { ASSERT_TRUE(waitForTasks(std::chrono::seconds(10))); }

  vn::testing::ScratchDir dir, keyDir, programDir;
  // Also the monitors' clock: frames are stamped with this time.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<inject::ScopedProgramPathOverride> program;
  std::optional<ScopedDefaultClock> clockGuard;
  std::shared_ptr<desktop::Desktop> desk;
  std::shared_ptr<ClosedRecorder> closed = std::make_shared<ClosedRecorder>();
};

}  // namespace vn::testing
