// The daily schedule as the desktop wires it: it reads the stored accounts and their settings,
// and a saved settings form re-arms the account's edges.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "desktop/desktop.h"

namespace vn::desktop {
namespace {

using vn::testing::ScratchDir;

std::chrono::system_clock::time_point todayAt(int hour, int minute, int second) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(DesktopSchedule, ASavedSettingsFormReArmsTheAccountsOpenEdge) {
  ScratchDir dir;
  ScratchDir keyDir;
  ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  std::ofstream(dir / "accounts.json", std::ios::binary)
      << R"([{"id": "a", "profileDir": "111", "uid": "111", "name": "甲", "order": 1}])";
  // A stop edge only: nothing here may launch a browser.
  std::ofstream(dir / "settings.json", std::ios::binary)
      << R"({"a": {"periods": [{"startAt": "07:00", "stopAt": "08:00", "enabled": true}], "reloginMin": 15}})";
  // The desktop's own loop waits on a clock that never moves; the passes come from the test.
  auto desk = Desktop::Open(dir.path(), {.clock = std::make_shared<ManualClock>(), .windowPlacer = nullptr});
  ASSERT_TRUE(desk) << desk.error().message();
  scheduler::Scheduler& schedule = (*desk)->scheduler();

  log::ScopedCapture cap;
  schedule.tick(todayAt(8, 0, 10));
  schedule.tick(todayAt(8, 0, 40));
  EXPECT_EQ(cap->count("[定时] 111 到点 08:00 → 停止"), 1u);

  auto settings = (*desk)->accounts().settingsOf("a");
  ASSERT_TRUE((*desk)->accounts().SaveSettings("a", settings));
  schedule.tick(todayAt(8, 1, 10));
  EXPECT_EQ(cap->count("[定时] 111 到点 08:00 → 停止"), 2u);
}

}  // namespace
}  // namespace vn::desktop
