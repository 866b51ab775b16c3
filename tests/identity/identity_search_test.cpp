// The component's search for an account's window, in test time: a window that shows late is
// still dressed, one that never shows ends the search after 120 seconds, a stop of the account
// ends it at once, and every other end of it says why in the account's log.
#include "identity/identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "base/task.h"
#include "chrome/instance.h"
#include "identity/ico_file.h"
#include "identity/icon_names.h"
#include "identity/one_account.h"
#include "identity/picture_fixtures.h"
#include "identity/window_identity.h"
#include "platform/process.h"
#include "support/wait_until.h"

namespace vn::identity {
namespace {

class IdentitySearchTest : public ::testing::Test {
 protected:
  IdentitySearchTest() {
    account::Account a;
    a.ID = "acc-1";
    a.UID = "1234567890";
    a.Avatar = "https://cdn.example.com/avatar/42.png";
    account::Account plain;
    plain.ID = "acc-2";
    plain.UID = "777";
    account::Account another = a;
    another.ID = "acc-3";
    another.UID = "555";
    auto accounts = std::make_shared<testing::FixedAccounts>(std::vector{a, plain, another});
    identity_ = std::make_shared<WindowIdentity>(WindowIdentity::Needs{
        .accounts = accounts,
        .logs = std::make_shared<accounts::TaskLogs>(dir_.path(), *accounts),
        .browserPid = [this](const std::string&) { return pid_.load(); },
        .dataDir = dir_.path(),
        .clock = clock_,
        .download = [](const std::string&) -> Result<std::string> {
          return testing::pngOf(testing::solid(100, 100, 200, 30, 30));
        },
        .apply = [this](int pid, const std::string& appId, const std::string& icoPath) -> Result<bool> {
          ++attempts_;
          {
            std::lock_guard lk(mu_);
            ++attemptsByAppId_[appId];
          }
          appId_ = appId;
          icoPath_ = icoPath;
          if (refused_) return fail("窗口不接受任务栏标识");
          return windowShown_.load() && pid == pid_.load();
        },
    });
    accounts_ = accounts;
  }
  ~IdentitySearchTest() override { waitForTasks(std::chrono::seconds(30)); }

  // Joins the text of the log files in no fixed order, so tests only look for phrases in it. A log
  // folder that does not exist yet gives an empty string.
  std::string taskLog() {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "logs", ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  // Advances test time in the component's own steps, each once the search has made its next
  // attempt and sleeps again, until `until` holds or `limit` has passed.
  void advanceWhileSearching(std::chrono::seconds limit, const std::function<bool()>& until) {
    const auto end = clock_->steadyNow() + limit;
    while (!until() && clock_->steadyNow() < end) {
      const int before = attempts_.load();
      // The search either sleeps until its next attempt or has ended with what was awaited.
      const bool asleep = vn::testsupport::waitUntil([&] { return clock_->pendingSleepers() > 0 || until(); },
                                                     std::chrono::seconds(30));
      if (!asleep || until()) return;
      clock_->advance(std::chrono::milliseconds(500));
      vn::testsupport::waitUntil([&] { return attempts_.load() > before || until(); }, std::chrono::seconds(30));
    }
  }

  // Polls, so a line that reaches the file a little later still counts.
  bool logShows(const std::string& text) {
    return vn::testsupport::waitUntil([&] { return taskLog().find(text) != std::string::npos; });
  }

  // Attempts to dress the window of the account whose icon key is `key`.
  int attemptsOf(const std::string& key) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (const auto& [appId, count] : attemptsByAppId_) n += appId.starts_with("Brimel.VN." + key + ".") ? count : 0;
    return n;
  }

  // What the start announces for a visible launch; without a process the search asks for the
  // account's browser on each attempt.
  void launched(const std::string& id, std::shared_ptr<platform::Process> process = nullptr) {
    identity_->windowBrowserLaunched(
        id, std::make_shared<chrome::Instance>(id, "chrome", id, 19222, std::move(process), std::chrono::system_clock::now()));
  }

  vn::testing::ScratchDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<const accounts::AccountLookup> accounts_;
  std::shared_ptr<WindowIdentity> identity_;
  std::atomic<int> pid_{4242};
  std::atomic<bool> windowShown_{false};
  std::atomic<bool> refused_{false};
  std::mutex mu_;
  std::map<std::string, int> attemptsByAppId_;
  std::atomic<int> attempts_{0};
  std::string appId_, icoPath_;
};

TEST_F(IdentitySearchTest, AWindowThatShowsAfterThirtySecondsIsStillDressed) {
  std::atomic<bool> done = false;
  std::thread search([&] {
    identity_->applyNow("acc-1", 0);
    done = true;
  });
  advanceWhileSearching(std::chrono::seconds(30), [] { return false; });
  windowShown_ = true;
  // The condition allows 50 ms of real time on each look, so a search that has just succeeded can
  // set done before the clock is moved again.
  advanceWhileSearching(std::chrono::seconds(5), [&] { return vn::testsupport::waitUntil([&] { return done.load(); }, std::chrono::milliseconds(50)); });
  search.join();
  EXPECT_GE(attempts_.load(), 60);  // every 500 ms for 30 s
  EXPECT_EQ(appId_, "Brimel.VN.1234567890.8c0e1431");
  EXPECT_TRUE(icoPath_.ends_with("desktop/avatars/1234567890-8c0e1431.ico")) << icoPath_;
  EXPECT_TRUE(logShows("任务栏头像已应用")) << taskLog();
}

TEST_F(IdentitySearchTest, AWindowThatNeverShowsEndsTheSearchAfter120Seconds) {
  std::atomic<bool> done = false;
  std::thread search([&] {
    identity_->applyNow("acc-1", 0);
    done = true;
  });
  advanceWhileSearching(std::chrono::seconds(119), [] { return false; });
  // One second short of the limit the search must still be running. The five seconds that follow
  // carry it past 120.
  EXPECT_FALSE(done.load());
  advanceWhileSearching(std::chrono::seconds(5), [&] { return vn::testsupport::waitUntil([&] { return done.load(); }, std::chrono::milliseconds(50)); });
  search.join();
  EXPECT_TRUE(logShows("没找到浏览器窗口，任务栏头像跳过")) << taskLog();
}

TEST_F(IdentitySearchTest, NoSearchWithoutAnIconAndAllStoppedEndsSearches) {
  // Both calls run on the test's own thread and return although nobody moves the clock: an unknown
  // account and one without an avatar end before the first attempt.
  identity_->applyNow("unknown", 0);
  identity_->applyNow("acc-2", 0);
  EXPECT_EQ(attempts_.load(), 0);
  EXPECT_TRUE(logShows("任务栏头像跳过：账号没有头像")) << taskLog();

  std::atomic<bool> done = false;
  std::thread search([&] {
    identity_->applyNow("acc-1", 0);
    done = true;
  });
  // A sleeping search is between two attempts. The clock is not advanced from here on, so
  // allStopped itself has to wake it, or the join would never return.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  identity_->allStopped();
  search.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(taskLog().find("任务栏头像已应用"), std::string::npos);
}

TEST_F(IdentitySearchTest, AStopOfTheAccountEndsItsSearchAndNoOtherOne) {
  launched("acc-1");
  launched("acc-3");
  ASSERT_TRUE(clock_->waitForSleepers(2));
  // What the sessions component announces for the user's stop of one account.
  identity_->sessionClosed("acc-1", sessions::CloseKind::UserStop, "手动停止");
  identity_->browserEnded("acc-1");
  // acc-1's search is over at once, not after its 120 s; acc-3's goes on.
  EXPECT_TRUE(vn::testsupport::waitUntil([&] { return clock_->pendingSleepers() == 1; }));
  const int acc1 = attemptsOf("1234567890");
  advanceWhileSearching(std::chrono::seconds(10), [] { return false; });
  EXPECT_EQ(attemptsOf("1234567890"), acc1);
  EXPECT_GE(attemptsOf("555"), acc1 + 10);
  identity_->browserEnded("acc-3");
  EXPECT_TRUE(vn::testsupport::waitUntil([&] { return clock_->pendingSleepers() == 0; }));
  EXPECT_EQ(taskLog().find("没找到浏览器窗口"), std::string::npos) << taskLog();
}

TEST_F(IdentitySearchTest, ALaunchedBrowserThatExitsEndsItsSearchWithThatReason) {
  auto process = platform::Process::start({.executable = "true"});
  ASSERT_TRUE(process) << process.error().message();
  launched("acc-1", *process);
  ASSERT_TRUE(vn::testsupport::waitUntil([&] { return (*process)->exited(); }));
  advanceWhileSearching(std::chrono::seconds(5), [&] { return taskLog().find("浏览器已退出") != std::string::npos; });
  EXPECT_TRUE(logShows("浏览器已退出，任务栏头像跳过")) << taskLog();
  EXPECT_TRUE(waitForTasks(std::chrono::seconds(10)));
}

// After an avatar change: a window that cannot be dressed says so at once, one that does not
// show says so when the search gives up, and an account without a window is left alone.
TEST_F(IdentitySearchTest, AReapplyAfterAnAvatarChangeLogsWhyItFailed) {
  identity_->reapply("acc-1");  // no browser with a window: nothing to dress
  EXPECT_TRUE(waitForTasks(std::chrono::seconds(10)));
  EXPECT_EQ(attempts_.load(), 0);

  identity_->captureAdopted("acc-1");
  refused_ = true;
  identity_->reapply("acc-1");
  EXPECT_TRUE(logShows("任务栏头像跳过：窗口不接受任务栏标识")) << taskLog();
  EXPECT_TRUE(waitForTasks(std::chrono::seconds(10)));

  refused_ = false;
  identity_->reapply("acc-1");
  advanceWhileSearching(std::chrono::seconds(125), [&] { return taskLog().find("没找到浏览器窗口") != std::string::npos; });
  EXPECT_TRUE(logShows("没找到浏览器窗口，任务栏头像跳过")) << taskLog();

  windowShown_ = true;
  identity_->reapply("acc-1");
  EXPECT_TRUE(logShows("任务栏头像已应用")) << taskLog();
}

// The real dressing: an icon file that cannot be read is a reason of its own, given at the
// first attempt, and not a window that never shows.
TEST_F(IdentitySearchTest, ADamagedIconFileIsReportedAtOnce) {
  account::Account a = *accounts_->find("acc-1");
  const std::string icoPath = dir_ / ("desktop/avatars/" + iconFileName(iconKey(a), avatarTag(a.Avatar)));
  ASSERT_TRUE(writeFileAtomic(icoPath, "not an icon"));
  auto real = std::make_shared<WindowIdentity>(WindowIdentity::Needs{
      .accounts = accounts_,
      .logs = std::make_shared<accounts::TaskLogs>(dir_.path(), *accounts_),
      .browserPid = [](const std::string&) { return static_cast<int>(::getpid()); },
      .dataDir = dir_.path(),
      .clock = clock_,
  });
  std::thread search([&] { real->applyNow("acc-1", 0); });
  EXPECT_TRUE(logShows("任务栏头像跳过：读取头像图标失败: 不是图标文件")) << taskLog();
  real->allStopped();
  search.join();
  EXPECT_EQ(taskLog().find("没找到浏览器窗口"), std::string::npos);
}

#if !defined(_WIN32)
TEST(ApplyWindowIdentity, SaysWhyNoWindowCanBeDressed) {
  vn::testing::ScratchDir dir;
  const std::string icon = dir / "account.ico";
  auto ico = BuildICO(testing::pngOf(testing::solid(20, 20, 1, 2, 3)));
  ASSERT_TRUE(ico);
  ASSERT_TRUE(writeFileAtomic(icon, *ico));
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  struct Case {
    const char* situation;
    std::string icoPath;
    const char* display;
    std::string reason;
  };
  const Case cases[] = {
      {"the icon file is missing", dir / "gone.ico", ":987", "读取头像图标失败: "},
      {"no display to talk to", icon, ":987", "连接不上 X 显示服务器（DISPLAY=:987）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    setenv("DISPLAY", c.display, 1);
    auto dressed = ApplyWindowIdentity(::getpid(), "Brimel.VN.1.abcdef01", c.icoPath);
    ASSERT_FALSE(dressed);
    EXPECT_TRUE(dressed.error().message().starts_with(c.reason)) << dressed.error().message();
  }
  if (before) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
}
#endif

}  // namespace
}  // namespace vn::identity
