// Bringing back what the last run left: running accounts and due re-logins start one after
// another in list order, later re-logins are armed with the sessions for their time, lapsed credentials and turned-off
// re-logins stay stopped with the reason in the account's log, and a cancel or the user's
// "stop all" ends what has not started yet.
#include "resume/restorer.h"

#include <gtest/gtest.h>

#include <mutex>

#include "account/token.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/task.h"
#include "base/scratch_dir.h"
#include "base/time.h"
#include "batch/staggered_run.h"
#include "support/fake_account_lookup.h"
#include "support/recording_runner.h"
#include "support/wait_until.h"

namespace vn::resume {
namespace {

using sessions::CloseKind;
using sessions::StartMode;
using sessions::StartOrigin;
using testsupport::FakeAccountLookup;
using testsupport::RecordingRunner;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

// The sessions' side of later re-logins: what was armed and what voided.
class FakeReloginArmer : public sessions::ReloginArmer {
 public:
  struct Armed {
    std::string id;
    std::chrono::system_clock::time_point at;
    bool headless;
    bool operator==(const Armed&) const = default;
  };
  void armReloginAt(const std::string& id, std::chrono::system_clock::time_point at, bool headless,
                    const std::string&) override {
    std::lock_guard lk(mu_);
    armed_.push_back({id, at, headless});
  }
  void cancelRelogin(const std::string& id) override {
    std::lock_guard lk(mu_);
    cancelled_.push_back(id);
  }
  std::vector<Armed> armed() const {
    std::lock_guard lk(mu_);
    return armed_;
  }
  std::vector<std::string> cancelled() const {
    std::lock_guard lk(mu_);
    return cancelled_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Armed> armed_;
  std::vector<std::string> cancelled_;
};

std::string tokenCreatedAt(int64_t createAtMs) {
  return base64::encode("7,webgame,0,ws://127.0.0.1:1/ws/7," + std::to_string(createAtMs) +
                        ",zh,0,0,0,3001,3001;signature");
}

class RestorerTest : public ::testing::Test {
 protected:
  void addAccount(const std::string& id, int order, int64_t createdAt = 0, bool autoRelogin = true) {
    account::Account a;
    a.ID = id;
    a.Order = order;
    a.ProfileDir = "p-" + id;
    if (createdAt != 0) a.ServerInfoToken = tokenCreatedAt(createdAt);
    accounts->add(std::move(a));
    auto s = accounts::Settings::defaults();
    s.AutoRelogin = autoRelogin;
    accounts->setSettings(id, s);
  }
  void leave(const RunRecord& record) {
    ASSERT_TRUE(writeFileAtomic(RunKeeper::pathIn(dir.path()), encodeRunRecord(record)));
  }
  std::shared_ptr<Restorer> makeRestorer() {
    keeper = RunKeeper::Open(dir.path(), clock);
    restorer = std::make_shared<Restorer>(
        batch::BatchServices{.runner = runner,
                             .accounts = accounts,
                             .logs = std::make_shared<accounts::TaskLogs>(dir.path(), *accounts),
                             .browserPid = {},
                             .clock = clock},
        keeper, relogins);
    return restorer;
  }
  // Lets manual time pass whenever the restore waits, until n starts were made.
  bool startsReach(size_t n) {
    return testsupport::waitUntil([&] {
      if (runner->starts().size() >= n) return true;
      if (clock->pendingSleepers() > 0) clock->advance(100ms);
      return false;
    }, 30s);
  }
  int64_t nowMs() { return clock->nowUnixMs(); }
  static void settle() { ASSERT_TRUE(waitForTasks(std::chrono::seconds(10))); }

  ScratchDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeAccountLookup> accounts = std::make_shared<FakeAccountLookup>();
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(clock);
  std::shared_ptr<FakeReloginArmer> relogins = std::make_shared<FakeReloginArmer>();
  std::shared_ptr<RunKeeper> keeper;
  std::shared_ptr<Restorer> restorer;
};

TEST_F(RestorerTest, RunningAccountsAndDueReloginsStartStaggeredLaterReloginsAreArmedForTheirTime) {
  addAccount("headless", 2);
  addAccount("window", 1);
  addAccount("due", 3);
  addAccount("later", 4);
  const int64_t laterDue = nowMs() + 10 * 60'000;
  leave({.running = {{"headless", StartOrigin::User, true}, {"window", StartOrigin::Batch, false}},
         .relogins = {{"due", nowMs() - 60'000, false}, {"later", laterDue, true}}});
  log::ScopedCapture cap;
  makeRestorer();
  EXPECT_EQ(restorer->start(), 4u);
  ASSERT_EQ(restorer->notices().size(), 1u);
  EXPECT_EQ(restorer->notices()[0], (Notice{kResumeNotice, "上次未正常退出，正在恢复 4 个账号"}));

  ASSERT_TRUE(startsReach(3));
  const auto starts = runner->starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"window", "headless", "due"}));
  EXPECT_EQ(starts[0].mode, StartMode::Visible);
  EXPECT_EQ(starts[0].origin, StartOrigin::Batch);
  EXPECT_EQ(starts[1].mode, StartMode::Headless);
  EXPECT_EQ(starts[1].origin, StartOrigin::User);
  EXPECT_EQ(starts[2].origin, StartOrigin::Relogin);
  EXPECT_GE(starts[1].at - starts[0].at, batch::kStartGap);
  EXPECT_GE(starts[2].at - starts[1].at, batch::kStartGap);

  // The later re-login is the sessions' to start at its time, in its own mode.
  EXPECT_EQ(relogins->armed(),
            (std::vector<FakeReloginArmer::Armed>{{"later", fromUnixMs(laterDue), true}}));
  EXPECT_TRUE(cap->contains("[恢复] p-later 上次未正常退出，将于 " + localDateTime(fromUnixMs(laterDue)) + " 按时自动重新登录"));
  clock->advance(std::chrono::milliseconds(laterDue - nowMs() + 60'000));
  settle();
  EXPECT_EQ(runner->starts().size(), 3u) << "the restore starts no re-login of its own";
}

TEST_F(RestorerTest, ALapsedCredentialAGoneAccountOrATurnedOffReloginStaysStoppedWithTheReason) {
  const int64_t lapsed = nowMs() - account::kCredentialLifetimeMs - 3'600'000;
  const int64_t fresh = nowMs() - 3'600'000;
  addAccount("lapsed", 1, lapsed);
  addAccount("valid", 2, fresh);
  addAccount("relogin-off", 3, fresh, false);
  leave({.running = {{"lapsed", StartOrigin::User, true}, {"valid", StartOrigin::User, true},
                     {"gone", StartOrigin::User, true}},
         .relogins = {{"relogin-off", nowMs() - 1000, true}}});
  log::ScopedCapture cap;
  makeRestorer();
  EXPECT_EQ(restorer->start(), 1u);
  ASSERT_TRUE(startsReach(1));
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"valid"}));
  const std::string expiry = localDate(fromUnixMs(lapsed + account::kCredentialLifetimeMs));
  EXPECT_TRUE(cap->contains("[恢复] p-lapsed 上次未正常退出，不恢复: 授权已于 " + expiry + " 过期"));
  EXPECT_TRUE(cap->contains("[恢复] gone 上次未正常退出，不恢复: 账号已不存在"));
  EXPECT_TRUE(cap->contains("[恢复] p-relogin-off 上次未正常退出，不恢复: 自动重登录已关闭"));
  // Not brought back now, and not after a later kill either.
  EXPECT_EQ(keeper->current().running, (std::vector<RunningAccount>{{"valid", StartOrigin::User, true}}));
  EXPECT_TRUE(keeper->current().relogins.empty());
}

TEST_F(RestorerTest, ACancelStartsNothingMoreNowOrAfterTheNextKill) {
  for (int i = 1; i <= 4; ++i) addAccount("a" + std::to_string(i), i);
  addAccount("later", 9);
  leave({.running = {{"a1", StartOrigin::User, true}, {"a2", StartOrigin::User, true},
                     {"a3", StartOrigin::User, true}, {"a4", StartOrigin::User, true}},
         .relogins = {{"later", nowMs() + 60'000, true}}});
  makeRestorer();
  ASSERT_EQ(restorer->start(), 5u);
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner->starts().size() == 1 && clock->pendingSleepers() == 1; }));
  restorer->cancel();
  EXPECT_TRUE(restorer->notices().empty());
  EXPECT_EQ(relogins->cancelled(), (std::vector<std::string>{"later"}));
  clock->advance(10min);
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(keeper->current().running, (std::vector<RunningAccount>{{"a1", StartOrigin::User, true}}));
  EXPECT_TRUE(keeper->current().relogins.empty());
}

TEST_F(RestorerTest, TheUsersStopAllCancelsWhatIsStillArmedNotWhatAStartAStopOrTheTimeVoided) {
  addAccount("started-by-hand", 1);
  addAccount("stopped-by-hand", 2);
  addAccount("fired", 3);
  addAccount("waits", 4);
  const int64_t due = nowMs() + 60'000;
  leave({.running = {},
         .relogins = {{"started-by-hand", due, false}, {"stopped-by-hand", due, false}, {"fired", due, false},
                      {"waits", due, false}}});
  makeRestorer();
  ASSERT_EQ(restorer->start(), 4u);
  EXPECT_EQ(relogins->armed().size(), 4u);
  // The sessions void these themselves; a cancel of one later would void a re-login armed
  // after it, which is no longer the restore's.
  restorer->startAccepted("started-by-hand", StartOrigin::User, false);
  restorer->stopRequested("stopped-by-hand");
  restorer->reloginFired("fired");
  restorer->stoppingAll(CloseKind::UserStop);
  EXPECT_EQ(relogins->cancelled(), (std::vector<std::string>{"waits"}));
  EXPECT_TRUE(restorer->notices().empty());
  EXPECT_TRUE(keeper->current().relogins.empty());

  // Another restore under way is cancelled by the user's "stop all" too.
  leave({.running = {{"started-by-hand", StartOrigin::User, false}}, .relogins = {{"waits", nowMs() + 60'000, false}}});
  runner = std::make_shared<RecordingRunner>(clock);
  relogins = std::make_shared<FakeReloginArmer>();
  makeRestorer();
  ASSERT_EQ(restorer->start(), 2u);
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner->starts().size() == 1 && clock->pendingSleepers() == 1; }));
  restorer->stoppingAll(CloseKind::UserStop);
  clock->advance(2min);
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"started-by-hand"}));
  EXPECT_EQ(relogins->cancelled(), (std::vector<std::string>{"waits"}));
  EXPECT_TRUE(restorer->notices().empty());
}

TEST_F(RestorerTest, TheProgramsExitKeepsTheArmedReloginsOnRecord) {
  addAccount("waits", 1);
  const int64_t due = nowMs() + 60'000;
  leave({.running = {}, .relogins = {{"waits", due, true}}});
  makeRestorer();
  ASSERT_EQ(restorer->start(), 1u);
  restorer->stoppingAll(CloseKind::ProgramExit);
  EXPECT_TRUE(relogins->cancelled().empty()) << "the sessions void them at the exit themselves";
  EXPECT_EQ(keeper->current().relogins, (std::vector<ArmedRelogin>{{"waits", due, true}}));
}

}  // namespace
}  // namespace vn::resume
