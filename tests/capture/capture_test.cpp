// Capture without a browser: capture profile names, refusals when there is no capture, and
// the pending profile installs with their triggers.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "chrome/manager.h"
#include "chrome/profile_release.h"
#include "platform/process.h"
#include "support/desktop/running_fixture.h"

namespace vn::capture {
namespace {

namespace fs = std::filesystem;
using testing::joinedLines;
using testing::RunningFixture;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string rather than throwing, so a profile that
// was not moved shows up as a failed marker comparison.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(CaptureProfileName, OnlyTheBareNameOrDigitsAfterTheDash) {
  struct Case {
    std::string_view name;
    bool capture;
  } cases[] = {
      {"_capture", true},        {"_capture-17", true},      {"_capture-1700000000000", true},
      {"_capture-", false},      {"_capture-1a", false},     {"_capture-a1", false},
      {"_capture--1", false},    {"_capture_17", false},     {"_capture-17 ", false},
      {"x_capture-17", false},   {"_Capture-17", false},     {"_capture-17.old-20260101-000000", false},
      {"12345", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCaptureProfileName(c.name), c.capture) << c.name;
  // The generated folder name has to pass the same check that the table exercises, otherwise a
  // freshly made capture folder would not be recognised as one. The ID built from the same
  // milliseconds has no leading underscore.
  EXPECT_TRUE(isCaptureProfileName(captureProfileDirFor(1'700'000'000'123)));
  EXPECT_EQ(captureIDFor(1'700'000'000'123), "capture-1700000000123");
}

// Profiles here are plain folders holding one marker file whose text stands for the login. Where
// that text turns up afterwards tells which folder was moved, kept or set aside, without starting
// a browser.
class CaptureTest : public RunningFixture {
 protected:
  fs::path root() { return desk->browsers().ProfileRootFor("chrome"); }

  // The folder has to exist before the marker is written, because an ofstream does not create
  // parent directories and would fail silently.
  void makeProfile(const std::string& name, const std::string& marker) {
    fs::create_directories(root() / name);
    std::ofstream(root() / name / "marker") << marker;
  }

  // Queues the entry directly, skipping the capture that would normally produce it. Neither folder
  // is checked here, so a test can queue a source that does not exist.
  void addPending(const std::string& src, const std::string& dst, const std::string& account) {
    desk->capture().addPending({.Kind = "chrome", .SrcProfileDir = src, .DstProfileDir = dst, .AccountID = account});
  }
};

TEST_F(CaptureTest, WithoutACaptureTheOperationsRefuseOrDoNothing) {
  open(1);
  log::ScopedCapture cap;
  desk->capture().CancelCapture();
  // ordered_json compares objects with their key order, so this pins "active" before "browser" as
  // well as the values.
  EXPECT_EQ(desk->capture().CaptureStatus(), (nlohmann::ordered_json{{"active", false}, {"browser", false}}));
  auto finished = desk->capture().FinishCapture();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "没有进行中的采集");
  auto again = desk->capture().RecaptureCapture();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "没有进行中的采集，请先点「开始」");
  // The log capture has been open since before the cancel, so this covers the cancel, the status
  // query and both refusals: none of them may log anything.
  EXPECT_TRUE(cap->lines().empty()) << joinedLines(cap);
}

TEST_F(CaptureTest, APendingInstallMovesOnlyOnItsOwnAccountsTriggers) {
  open(2);
  makeProfile("_capture-5", "captured login");
  addPending("_capture-5", "101", "a");
  log::ScopedCapture cap;

  // The entry belongs to "a", so a trigger for "b" must leave both the folder and the queue entry
  // alone.
  desk->capture().tryInstallPendingForAccount("b");
  EXPECT_TRUE(fs::exists(root() / "_capture-5"));
  ASSERT_EQ(desk->capture().pendingInstalls().size(), 1u);

  // Stopping the account (even without a record) is one of the triggers.
  ASSERT_TRUE(desk->sessions().StopAccount("a"));
  // StopAccount does not wait for the move, so the folder checks below are only meaningful once
  // the background work has settled.
  settle();
  EXPECT_FALSE(fs::exists(root() / "_capture-5"));
  EXPECT_EQ(readFile(root() / "101" / "marker"), "captured login");
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());
  EXPECT_TRUE(cap->contains("[采集] profile 已归档到 " + (root() / "101").string() + "（账号 a）")) << joinedLines(cap);
}

TEST_F(CaptureTest, AnOldProfileIsKeptAsideAndAMissingCaptureIsForgotten) {
  open(2);
  // The destination is occupied on purpose: the install has to rename this folder away before
  // "_capture-6" can take the name "101".
  makeProfile("101", "old login");
  makeProfile("_capture-6", "new login");
  addPending("_capture-6", "101", "a");
  addPending("_capture-7", "102", "b");  // its folder was never there
  log::ScopedCapture cap;
  // Triggers the installs of both accounts. There is no settle() afterwards, so the moves must be
  // finished by the time StopAll returns.
  desk->sessions().StopAll();

  // The suffix is the fixture clock's time in local time, to the second: midnight on 1 January
  // 2026 would give "101.old-20260101-000000".
  const std::time_t t = std::chrono::system_clock::to_time_t(clock->now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
  const std::string aside = std::string("101.old-") + stamp;
  EXPECT_EQ(readFile(root() / aside / "marker"), "old login");
  EXPECT_EQ(readFile(root() / "101" / "marker"), "new login");
  // A missing source must not leave an empty destination behind, and its entry is dropped from the
  // queue rather than kept for another try.
  EXPECT_FALSE(fs::exists(root() / "102"));
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());
  EXPECT_TRUE(cap->contains("[采集] 旧 profile 已保留为 " + aside + "（账号 ID 被复用，避免新账号继承旧登录态）"))
      << joinedLines(cap);
  EXPECT_TRUE(cap->contains("[采集] 采集 profile 已不在，跳过归档（账号 b 已保存，不影响使用）"));
}

TEST_F(CaptureTest, AnInstanceFoundGoneInstallsItsProfileOnATaskOfItsOwn) {
  open(1);
  makeProfile("_capture-8", "captured login");
  addPending("_capture-8", "101", "a");
  putRunning("a");  // online, but the manager has no browser for it

  // The view already says Stopped with the window-closed text, while the install is checked only
  // after settle(), since it runs on a separate task.
  auto views = desk->ListAccounts();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].State, sessions::InstanceState::Stopped);
  EXPECT_EQ(views[0].LastError, "浏览器窗口已关闭");
  settle();
  EXPECT_EQ(readFile(root() / "101" / "marker"), "captured login");
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());
}

TEST_F(CaptureTest, AStopReturnsWithoutWaitingForTheBrowserToLetGoOfTheCaptureProfile) {
  open(1);
  makeProfile("_capture-9", "captured login");
  addPending("_capture-9", "101", "a");
  // A helper of the adopted browser that has not exited yet still names the capture profile.
  auto holder = platform::Process::start({.executable = "/bin/bash",
                                          .args = {"-c", "sleep 60 & wait", "chromium",
                                                   "--user-data-dir=" + (root() / "_capture-9").string()},
                                          .dieWithProgram = true});
  // The shell stays in wait so that its own command line, which carries the profile path, remains
  // visible. Given a lone sleep, bash could replace itself with it and those arguments would
  // vanish.
  ASSERT_TRUE(holder) << holder.error().message();
  // Stop only once the process scan can see the holder. Before that the profile would look free
  // and could be moved at once, and the test would prove nothing.
  ASSERT_TRUE(waitUntil([&] {
    auto used = chrome::profilesInUseByProcesses();
    return used && used->contains((root() / "_capture-9").string());
  }));
  log::ScopedCapture cap;

  ASSERT_TRUE(desk->sessions().StopAccount("a"));
  // Had the stop waited for the move, the move would have given up on the holder by now.
  EXPECT_FALSE(cap->contains("浏览器尚未完全退出")) << joinedLines(cap);
  // Entry and folder are both still in place, so the stop returned ahead of the move.
  EXPECT_EQ(desk->capture().pendingInstalls().size(), 1u);
  EXPECT_TRUE(fs::exists(root() / "_capture-9"));

  (*holder)->killTree();
  (*holder)->wait();
  // The holder has been killed and reaped by now, so the move that settle() waits for can go
  // through.
  settle();
  EXPECT_EQ(readFile(root() / "101" / "marker"), "captured login");
  EXPECT_TRUE(desk->capture().pendingInstalls().empty());
}

}  // namespace
}  // namespace vn::capture
