// Capture without a browser: capture profile names, refusals when there is no capture,
// credential expiry, and the pending profile installs with their triggers and the wait for
// a browser to let go of a profile.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "chrome/manager.h"
#include "platform/process.h"
#include "service/profile_release.h"
#include "service/running_fixture.h"

namespace vn::service {
namespace {

namespace fs = std::filesystem;
using testing::joinedLines;
using testing::RunningFixture;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string rather than an error, so a profile that was
// not moved shows up as a mismatch with the expected marker text.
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
  // The maker and the recogniser of folder names have to agree: a name built from a millisecond
  // timestamp must pass the same check as the table above. The ID on the next line carries the
  // same digits but no leading underscore, so the two are not interchangeable.
  EXPECT_TRUE(isCaptureProfileName(captureProfileDirFor(1'700'000'000'123)));
  EXPECT_EQ(captureIDFor(1'700'000'000'123), "capture-1700000000123");
}

TEST(CaptureCredential, ExpiresThirtyDaysAfterItsCreation) {
  // Builds a token with the creation time as its fifth comma-separated field and a signature part
  // after the semicolon, so each case varies nothing but that field.
  auto token = [](const std::string& created) {
    return base64::encode("3,webgame,0,ws://g/3," + created + ",zh,0,0,0,42,42;sig");
  };
  struct Case {
    std::string token;
    int64_t expiry;
  } cases[] = {
      {token("1700000000000"), 1'700'000'000'000 + 2'592'000'000},
      {token("soon"), 0},
      {token("-5"), 0},
      {token("0"), 0},
      {"MTIzNDU2Nzg5MDEy", 0},  // 16 characters, but only one field
      {"c2hvcnQsdG9rZW4=", 0},
      {"dG9vLHNob3J0", 0},      // 12 characters
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenExpiryOf(c.token), c.expiry) << c.token;
}

class CaptureTest : public RunningFixture {
 protected:
  // Has to be the same browser kind that addPending records, otherwise the tests would look for
  // the moved folders under another root.
  fs::path root() { return svc->browsers().ProfileRootFor("chrome"); }

  // The marker text identifies a profile by its content, so a test can tell which folder ended up
  // under a name after the moves.
  void makeProfile(const std::string& name, const std::string& marker) {
    fs::create_directories(root() / name);
    // The temporary stream closes at the end of the statement, so the marker is on disk before the
    // service touches the folder.
    std::ofstream(root() / name / "marker") << marker;
  }

  void addPending(const std::string& src, const std::string& dst, const std::string& account) {
    svc->addPending({.Kind = "chrome", .SrcProfileDir = src, .DstProfileDir = dst, .AccountID = account});
  }
};

TEST_F(CaptureTest, WithoutACaptureTheOperationsRefuseOrDoNothing) {
  open(1);
  // Captured only after open, so lines logged during construction do not spoil the check for
  // silence at the end.
  log::ScopedCapture cap;
  svc->CancelCapture();
  EXPECT_EQ(svc->CaptureStatus(), (nlohmann::ordered_json{{"active", false}, {"browser", false}}));
  auto finished = svc->FinishCapture();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "没有进行中的采集");
  auto again = svc->RecaptureCapture();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "没有进行中的采集，请先点「开始」");
  EXPECT_TRUE(cap->lines().empty()) << joinedLines(cap);
}

TEST_F(CaptureTest, APendingInstallMovesOnlyOnItsOwnAccountsTriggers) {
  open(2);
  makeProfile("_capture-5", "captured login");
  addPending("_capture-5", "101", "a");
  log::ScopedCapture cap;

  // Account b has nothing pending. Its trigger must neither move the folder nor drop the entry
  // that belongs to a.
  svc->tryInstallPendingForAccount("b");
  EXPECT_TRUE(fs::exists(root() / "_capture-5"));
  ASSERT_EQ(svc->pendingInstalls().size(), 1u);

  // Stopping the account (even without a record) is one of the triggers.
  ASSERT_TRUE(svc->StopAccount("a"));
  // The source folder being gone, together with its marker under 101, shows a move and not a copy.
  EXPECT_FALSE(fs::exists(root() / "_capture-5"));
  EXPECT_EQ(readFile(root() / "101" / "marker"), "captured login");
  EXPECT_TRUE(svc->pendingInstalls().empty());
  EXPECT_TRUE(cap->contains("[采集] profile 已归档到 " + (root() / "101").string() + "（账号 a）")) << joinedLines(cap);
}

TEST_F(CaptureTest, AnOldProfileIsKeptAsideAndAMissingCaptureIsForgotten) {
  open(2);
  // The destination name is already taken, which forces the service to set the existing folder
  // aside before the captured one can take its place.
  makeProfile("101", "old login");
  makeProfile("_capture-6", "new login");
  addPending("_capture-6", "101", "a");
  addPending("_capture-7", "102", "b");  // its folder was never there
  log::ScopedCapture cap;
  svc->StopAll();

  // The expected suffix comes from the fixture's clock in local time. It matches only while that
  // clock still gives the second at which StopAll renamed the folder.
  const std::time_t t = std::chrono::system_clock::to_time_t(clock->now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
  const std::string aside = std::string("101.old-") + stamp;
  EXPECT_EQ(readFile(root() / aside / "marker"), "old login");
  EXPECT_EQ(readFile(root() / "101" / "marker"), "new login");
  EXPECT_FALSE(fs::exists(root() / "102"));
  // Both entries are gone, the one whose source was missing as well, and no empty 102 folder was
  // made for it.
  EXPECT_TRUE(svc->pendingInstalls().empty());
  EXPECT_TRUE(cap->contains("[采集] 旧 profile 已保留为 " + aside + "（账号 ID 被复用，避免新账号继承旧登录态）"))
      << joinedLines(cap);
  EXPECT_TRUE(cap->contains("[采集] 采集 profile 已不在，跳过归档（账号 b 已保存，不影响使用）"));
}

TEST_F(CaptureTest, AnInstanceFoundGoneInstallsItsProfileOnATaskOfItsOwn) {
  open(1);
  makeProfile("_capture-8", "captured login");
  addPending("_capture-8", "101", "a");
  putRunning("a");  // online, but the manager has no browser for it

  // Listing is what notices the missing browser here; no stop is requested. The record falls back
  // to stopped and the install is handed to a task.
  auto views = svc->ListAccounts();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].State, InstanceState::Stopped);
  EXPECT_EQ(views[0].LastError, "浏览器窗口已关闭");
  // The install runs outside ListAccounts, so the folders may be checked only after the background
  // work has finished.
  settle();
  EXPECT_EQ(readFile(root() / "101" / "marker"), "captured login");
  EXPECT_TRUE(svc->pendingInstalls().empty());
}

// Processes that name profiles the way browsers and their helpers do.
class ProfileReleaseTest : public ::testing::Test {
 protected:
  // Each started process is kept in the list so that TearDown can end it. A failed start is
  // reported and returns null without stopping the test, which is why the test checks the count of
  // processes afterwards.
  std::shared_ptr<platform::Process> spawn(std::vector<std::string> args) {
    auto p = platform::Process::start({.executable = "/bin/bash", .args = std::move(args), .dieWithProgram = true});
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return nullptr;
    processes.push_back(*p);
    return *p;
  }
  // All are killed before the first wait, so waiting for one never delays the killing of the
  // others.
  void TearDown() override {
    for (auto& p : processes) p->killTree();
    for (auto& p : processes) p->wait();
  }

  vn::testing::ScratchDir dir;
  std::vector<std::shared_ptr<platform::Process>> processes;
};

TEST_F(ProfileReleaseTest, AProfileIsReleasedOnceItsBrowserIsReapedAndNoProcessNamesIt) {
  const std::string separate = dir / "p1", slashed = dir / "p2", rewritten = dir / "p3", spaced = dir / "with space";
  // With bash -c, the words after the script become $0 and the positional parameters, so the
  // process shows a browser's command line while it merely sleeps. Running sleep in the background
  // keeps bash itself alive; a lone command could replace it and take the flags away.
  auto browser = spawn({"-c", "sleep 30 & wait", "chromium", "--user-data-dir=" + separate});
  // The trailing slash must not matter: the profile is looked up below without it.
  spawn({"-c", "sleep 30 & wait", "chromium", "--type=renderer", "--user-data-dir=" + slashed + "/"});
  // A helper that rewrote its argument area into one element.
  spawn({"-c", "exec -a \"$0\" sleep 30", "chromium --type=utility --user-data-dir=" + rewritten + " --lang=en"});
  spawn({"-c", "sleep 30 & wait", "chromium", "--user-data-dir=" + spaced});
  ASSERT_EQ(processes.size(), 4u);

  // exec replaces the shell a moment after the start.
  std::unordered_set<std::string> inUse;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    // A failed scan counts as an empty result and is simply tried again until the deadline.
    inUse = profilesInUseByProcesses().value_or(std::unordered_set<std::string>{});
  } while (!inUse.contains(rewritten) && std::chrono::steady_clock::now() < deadline);
  for (const auto& p : {separate, slashed, rewritten, spaced}) EXPECT_TRUE(inUse.contains(p)) << p;
  // This path is a mere prefix of p1, p2 and p3, so finding it would mean that paths are not
  // compared whole.
  EXPECT_FALSE(inUse.contains(dir / "p"));

  EXPECT_FALSE(waitProfileReleased(separate, nullptr, 200ms));
  // The browser's own process counts until it has been reaped, whatever profile is asked about.
  EXPECT_FALSE(waitProfileReleased(dir / "unused", browser, 200ms));
  EXPECT_TRUE(waitProfileReleased(dir / "unused", nullptr, 200ms));

  // The test only kills here and does not wait, so the call with the browser must itself see the
  // process through to its end, as the last check confirms.
  for (auto& p : processes) p->killTree();
  EXPECT_TRUE(waitProfileReleased(separate, browser, 5s));
  for (const auto& p : {slashed, rewritten, spaced}) EXPECT_TRUE(waitProfileReleased(p, nullptr, 5s)) << p;
  EXPECT_TRUE(browser->exited());
}

}  // namespace
}  // namespace vn::service
