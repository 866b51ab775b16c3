// The run record on disk follows what the sessions announce: who started an account, the
// user's stops, the system's closes and the re-logins they arm, the program's exit and the
// user's quit; a damaged record is kept aside with a notice and the run goes on without it.
#include "resume/run_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "base/time.h"

namespace vn::resume {
namespace {

using sessions::CloseKind;
using sessions::StartOrigin;
using vn::testing::ScratchDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunKeeperTest : public ::testing::Test {
 protected:
  std::shared_ptr<RunKeeper> open() { return RunKeeper::Open(dir.path(), clock); }
  std::string path() const { return RunKeeper::pathIn(dir.path()); }
  // What a start after a kill right now would read.
  RunRecord onDisk() const {
    auto text = readFile(path());
    if (!text) return {};
    auto record = decodeRunRecord(*text);
    EXPECT_TRUE(record) << *text;
    return record ? *record : RunRecord{};
  }

  ScratchDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(RunKeeperTest, StartsByTheUserABatchTheScheduleOrAReloginAreKeptWithTheirModeACaptureIsNot) {
  struct Case {
    std::string id;
    StartOrigin origin;
    bool headless;
    bool kept;
  };
  const Case cases[] = {
      {"user", StartOrigin::User, true, true},
      {"batch", StartOrigin::Batch, false, true},
      {"scheduler", StartOrigin::Scheduler, true, true},
      {"relogin", StartOrigin::Relogin, false, true},
      {"capture", StartOrigin::Capture, false, false},
  };
  auto keeper = open();
  RunRecord expected;
  for (const auto& c : cases) {
    keeper->startAccepted(c.id, c.origin, c.headless);
    if (c.kept) expected.running.push_back({c.id, c.origin, c.headless});
  }
  std::ranges::sort(expected.running, {}, &RunningAccount::id);
  EXPECT_EQ(onDisk(), expected);
  EXPECT_EQ(open()->leftByLastRun(), expected);
}

TEST_F(RunKeeperTest, TheUsersStopTakesTheAccountOutTheProgramsExitDoesNot) {
  auto keeper = open();
  keeper->startAccepted("stopped", StartOrigin::User, false);
  keeper->startAccepted("exited", StartOrigin::Batch, true);
  keeper->sessionClosed("stopped", CloseKind::UserStop, "手动停止");
  keeper->sessionClosed("exited", CloseKind::ProgramExit, "程序退出");
  EXPECT_EQ(onDisk().running, (std::vector<RunningAccount>{{"exited", StartOrigin::Batch, true}}));
}

TEST_F(RunKeeperTest, ASystemCloseKeepsTheAccountOnlyAsTheReloginItArmsInTheModeItRanIn) {
  auto keeper = open();
  keeper->startAccepted("kicked", StartOrigin::User, true);
  keeper->startAccepted("banned", StartOrigin::User, false);
  keeper->sessionClosed("kicked", CloseKind::KickOut, "其他终端登录");
  keeper->sessionClosed("banned", CloseKind::Ban, "账号被封禁");
  const auto due = clock->now() + 5min;
  keeper->reloginArmed("kicked", due, "其他终端登录");
  EXPECT_EQ(onDisk(), (RunRecord{.running = {}, .relogins = {{"kicked", toUnixMs(due), true}}}));

  // The timer fires and the re-login's start puts the account back as running.
  keeper->reloginFired("kicked");
  EXPECT_TRUE(onDisk().empty());
  keeper->startAccepted("kicked", StartOrigin::Relogin, true);
  EXPECT_EQ(onDisk().running, (std::vector<RunningAccount>{{"kicked", StartOrigin::Relogin, true}}));
}

TEST_F(RunKeeperTest, TheUsersStopOfAWaitingReloginAndStopAllVoidWhatIsOnRecordTheExitsStopAllDoesNot) {
  auto keeper = open();
  keeper->reloginArmed("waiting", clock->now() + 5min, "连接断开");
  keeper->reloginArmed("other", clock->now() + 5min, "连接断开");
  keeper->startAccepted("running", StartOrigin::User, false);
  keeper->stopRequested("waiting");
  EXPECT_EQ(onDisk().relogins.size(), 1u);

  keeper->stoppingAll(CloseKind::ProgramExit);
  EXPECT_EQ(onDisk().relogins.size(), 1u);
  EXPECT_EQ(onDisk().running.size(), 1u);

  keeper->stoppingAll(CloseKind::UserStop);
  EXPECT_TRUE(onDisk().empty());
}

TEST_F(RunKeeperTest, TheUsersQuitEmptiesTheRecordAndNothingOfTheExitFillsItAgain) {
  auto keeper = open();
  keeper->startAccepted("a", StartOrigin::User, false);
  keeper->reloginArmed("b", clock->now() + 5min, "连接断开");
  keeper->quitByUser();
  EXPECT_TRUE(onDisk().empty());
  keeper->stoppingAll(CloseKind::ProgramExit);
  keeper->sessionClosed("a", CloseKind::ProgramExit, "程序退出");
  keeper->startAccepted("late", StartOrigin::Batch, false);
  EXPECT_TRUE(onDisk().empty());
  EXPECT_TRUE(open()->leftByLastRun().empty());
}

TEST_F(RunKeeperTest, WhatTheLastRunLeftStaysOnRecordUntilItIsBroughtBackOrForgotten) {
  open()->startAccepted("a", StartOrigin::User, true);
  open()->reloginArmed("b", clock->now() + 5min, "连接断开");
  auto keeper = open();
  ASSERT_EQ(keeper->leftByLastRun().running.size(), 1u);
  ASSERT_EQ(keeper->leftByLastRun().relogins.size(), 1u);
  EXPECT_EQ(keeper->current(), keeper->leftByLastRun());
  keeper->forget("b");
  EXPECT_EQ(onDisk(), (RunRecord{.running = {{"a", StartOrigin::User, true}}, .relogins = {}}));
}

TEST_F(RunKeeperTest, ALeftReloginArmedAgainByTheRestoreKeepsItsHeadlessMode) {
  {
    auto last = open();
    last->startAccepted("h", StartOrigin::User, true);
    last->sessionClosed("h", CloseKind::KickOut, "其他终端登录");
    last->reloginArmed("h", clock->now() + 5min, "其他终端登录");
  }
  auto keeper = open();
  ASSERT_EQ(keeper->leftByLastRun().relogins, (std::vector<ArmedRelogin>{{"h", toUnixMs(clock->now() + 5min), true}}));
  // The restore arms it with the sessions, which announce it without a close of this run.
  keeper->reloginArmed("h", clock->now() + 5min, "上次未正常退出");
  EXPECT_EQ(onDisk().relogins, (std::vector<ArmedRelogin>{{"h", toUnixMs(clock->now() + 5min), true}}));
}

TEST_F(RunKeeperTest, ADamagedRecordIsKeptAsideWithANoticeAndTheRunStartsAfresh) {
  const std::string cases[] = {
      "not json",
      R"({"running":[{"origin":"user"}]})",
      R"({"running":[{"id":"a","origin":"capture"}]})",
      R"({"relogins":[{"id":"a","due":"soon"}]})",
      R"({"relogins":[{"id":"a","due":0}]})",
  };
  for (const auto& text : cases) {
    ScratchDir fresh;
    ASSERT_TRUE(writeFileAtomic(RunKeeper::pathIn(fresh.path()), text));
    auto keeper = RunKeeper::Open(fresh.path(), clock);
    EXPECT_TRUE(keeper->leftByLastRun().empty()) << text;
    ASSERT_TRUE(keeper->damagedNotice()) << text;
    EXPECT_EQ(keeper->damagedNotice()->kind, kRunRecordDamagedNotice);
    EXPECT_NE(keeper->damagedNotice()->message.find("运行记录无法读取"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(RunKeeper::pathIn(fresh.path()))) << text;
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator(fs::path(RunKeeper::pathIn(fresh.path())).parent_path())) {
      if (e.path().filename().string().starts_with("running.json.unreadable-")) ++kept;
    }
    EXPECT_EQ(kept, 1u) << text;
    keeper->startAccepted("a", StartOrigin::User, false);
    auto again = RunKeeper::Open(fresh.path(), clock);
    EXPECT_FALSE(again->damagedNotice()) << text;
    EXPECT_EQ(again->leftByLastRun().running.size(), 1u) << text;
  }
}

}  // namespace
}  // namespace vn::resume
