// The component's search for an account's window, in test time: a window that shows late is
// still dressed, one that never shows ends the search after 120 seconds.
#include "identity/identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "base/scratch_dir.h"
#include "base/task.h"
#include "identity/one_account.h"
#include "identity/picture_fixtures.h"
#include "support/wait_until.h"

namespace vn::identity {
namespace {

// Runs the search against a manual clock, so that two minutes of searching take little real time.
// The apply callback plays the window system: it counts the attempt and succeeds only once
// windowShown_ is set. "acc-1" has an avatar and "acc-2" has none.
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
    auto accounts = std::make_shared<testing::FixedAccounts>(std::vector{a, plain});
    identity_ = std::make_shared<WindowIdentity>(WindowIdentity::Needs{
        .accounts = accounts,
        .logs = std::make_shared<accounts::TaskLogs>(dir_.path(), *accounts),
        .browserPid = [this](const std::string&) { return pid_.load(); },
        .dataDir = dir_.path(),
        .clock = clock_,
        .download = [](const std::string&) -> Result<std::string> {
          return testing::pngOf(testing::solid(100, 100, 200, 30, 30));
        },
        .apply =
            [this](int pid, const std::string& appId, const std::string& icoPath) {
              // advanceWhileSearching waits on this count. The two strings below are not atomic,
              // so a test may read them only after it has joined the search thread.
              ++attempts_;
              appId_ = appId;
              icoPath_ = icoPath;
              return windowShown_.load() && pid == pid_.load();
            },
    });
    accounts_ = accounts;
  }
  // The callbacks capture this, so background tasks have to end while the members still exist. The
  // destructor body runs before any member is destroyed.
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
      // Read before the clock moves. Read afterwards, it could already include the new attempt,
      // and the wait below would look for one more.
      const int before = attempts_.load();
      // Time moved while the search is not yet asleep would not wake it. If nothing goes to sleep
      // within 30 real seconds, the helper gives up instead of hanging.
      if (!clock_->waitForSleepers(1, std::chrono::seconds(30))) return;
      clock_->advance(std::chrono::milliseconds(500));
      vn::testsupport::waitUntil([&] { return attempts_.load() > before || until(); }, std::chrono::seconds(30));
    }
  }

  // Polls, so a line that reaches the file a little later still counts.
  bool logShows(const std::string& text) {
    return vn::testsupport::waitUntil([&] { return taskLog().find(text) != std::string::npos; });
  }

  vn::testing::ScratchDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<const accounts::AccountLookup> accounts_;
  std::shared_ptr<WindowIdentity> identity_;
  std::atomic<int> pid_{4242};
  std::atomic<bool> windowShown_{false};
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

}  // namespace
}  // namespace vn::identity
