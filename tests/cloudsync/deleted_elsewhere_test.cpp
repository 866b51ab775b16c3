// Accounts deleted on one machine, seen from another through one cloud that reports nothing
// of deletions: neither uploaded again nor removed, marked until the user chooses; accounts
// deleted and added again; the record of what was seen belongs to one user on one server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "accounts/accounts.h"
#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "cloudsync/account_sync.h"
#include "fake_cloud.h"
#include "sync_on_store.h"

namespace vn::cloudsync {
namespace {

namespace fs = std::filesystem;

// One data directory: its accounts and its sync.
struct Machine {
  explicit Machine(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<ManualClock> clock) : cloud(cloud), clock(clock) {
    ::setenv("VN_PROTECT_KEY_FILE", (dir / "protect.key").c_str(), 1);
    auto opened = accounts::Accounts::Open(dir.path(), accounts::ProfileFolders{}, clock);
    EXPECT_TRUE(opened);
    accounts = *opened;
    sync = open();
  }

  // The sync as a new start of the program finds it.
  std::shared_ptr<AccountSync> open() { return openSyncOn(accounts, cloud, dir / "desktop", clock); }

  SyncResult syncNow() {
    ::setenv("VN_PROTECT_KEY_FILE", (dir / "protect.key").c_str(), 1);
    auto r = sync->SyncAccounts();
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(SyncResult{});
  }

  std::vector<std::string> localUIDs() const {
    std::vector<std::string> out;
    for (const auto& a : accounts->list()) out.push_back(a.UID);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string idOf(const std::string& uid) const { return accounts->findByUID(uid).value_or(account::Account{}).ID; }
  std::vector<std::string> marked() const {
    auto m = sync->deletedElsewhereUIDs();
    return {m.begin(), m.end()};
  }

  testing::ScratchDir dir;
  std::shared_ptr<FakeCloud> cloud;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<accounts::Accounts> accounts;
  std::shared_ptr<AccountSync> sync;
};

class DeletedElsewhereTest : public ::testing::Test {
 protected:
  // Computer A uploads 100 and 200, B pulls both, A deletes 100 and its sync deletes the row.
  void deleteOnAWhileBHadSeenIt() {
    ASSERT_TRUE(a.accounts->addAccount(local("100", 5)));
    ASSERT_TRUE(a.accounts->addAccount(local("200", 5)));
    EXPECT_EQ(a.syncNow().pushed, 2);
    EXPECT_EQ(b.syncNow().pulled, 2);
    ASSERT_TRUE(a.accounts->Remove(a.idOf("100"), false));
    EXPECT_EQ(a.syncNow().deleted, 1);
    cloud->calls.clear();
  }

  std::vector<std::string> cloudUIDs() {
    std::vector<std::string> out;
    for (const auto& r : cloud->rows) out.push_back(r.UID);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Machine a{cloud, clock}, b{cloud, clock};
};

TEST_F(DeletedElsewhereTest, AnAccountDeletedOnAnotherComputerIsMarkedNotUploadedAgain) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  bool told = false;
  b.sync->SetOnAccountsChanged([&] { told = true; });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const SyncResult r = b.syncNow();
    EXPECT_EQ(r.pushed, 0);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(b.localUIDs(), (std::vector<std::string>{"100", "200"})) << "a glitch-prone list removed an account";
    EXPECT_EQ(b.marked(), std::vector<std::string>{"100"});
    EXPECT_EQ(cloudUIDs(), std::vector<std::string>{"200"}) << "the deleted account went back to the cloud";
  }
  EXPECT_TRUE(told) << "the page was not told to show the mark";
  // And A, syncing again, does not get it back.
  EXPECT_EQ(a.syncNow().pulled, 0);
  EXPECT_EQ(a.localUIDs(), std::vector<std::string>{"200"});
  // The mark outlives a restart.
  EXPECT_EQ(b.open()->deletedElsewhereUIDs(), std::set<std::string>{"100"});
}

TEST_F(DeletedElsewhereTest, AnEarlierBuildsRecordOfSeenUidsStillMarksWhatWasDeletedElsewhere) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  // B's record as an earlier build wrote it: the uids seen, of no named owner; twice, the second
  // time with a change made before its first sync (a re-added account) written in between.
  for (bool changedBeforeSync : {false, true}) {
    SCOPED_TRACE(changedBeforeSync);
    ASSERT_TRUE(writeFileAtomic(b.dir / "desktop/cloudseen.json", R"({"v":1,"uids":["100","200","300"]})"));
    b.sync = b.open();
    if (changedBeforeSync) {
      b.sync->accountAdded(local("300", 5));
      b.sync = b.open();
    }
    const SyncResult r = b.syncNow();
    EXPECT_EQ(r.pushed, 0);
    EXPECT_EQ(b.marked(), std::vector<std::string>{"100"});
    EXPECT_EQ(cloudUIDs(), std::vector<std::string>{"200"}) << "the deleted account went back to the cloud";
  }
}

TEST_F(DeletedElsewhereTest, DeletingTheMarkedAccountRemovesItHereWithoutACloudDeletion) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  ASSERT_EQ(b.marked(), std::vector<std::string>{"100"});
  // Only a marked account can be answered this way.
  auto unmarked = b.sync->RemoveDeletedElsewhere(b.idOf("200"), false);
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error().message(), "该账号没有“已在其他电脑删除”的标记");
  EXPECT_EQ(b.sync->RemoveDeletedElsewhere("no-such-id", false).error().message(), "账号不存在: no-such-id");

  ASSERT_TRUE(b.sync->RemoveDeletedElsewhere(b.idOf("100"), false));
  EXPECT_EQ(b.localUIDs(), std::vector<std::string>{"200"});
  EXPECT_TRUE(b.marked().empty());
  EXPECT_TRUE(b.sync->tombstoneList().empty()) << "a cloud deletion was asked for an account the cloud does not have";
  EXPECT_FALSE(fs::exists(b.dir / "desktop/accsync.json"));

  // Put back on A later: B pulls it like any account.
  ASSERT_TRUE(a.accounts->addAccount(local("100", 9)));
  a.syncNow();
  EXPECT_EQ(b.syncNow().pulled, 1);
  EXPECT_EQ(b.localUIDs(), (std::vector<std::string>{"100", "200"}));
  EXPECT_TRUE(b.marked().empty());
}

TEST_F(DeletedElsewhereTest, AMarkedAccountRemovedTheOrdinaryWayGetsNoTombstoneEither) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  ASSERT_TRUE(b.accounts->Remove(b.idOf("100"), false));
  EXPECT_TRUE(b.sync->tombstoneList().empty());
  EXPECT_TRUE(b.marked().empty());
  // The unmarked one still is tombstoned.
  ASSERT_TRUE(b.accounts->Remove(b.idOf("200"), false));
  EXPECT_EQ(b.sync->tombstoneList(), std::vector<std::string>{"200"});
}

TEST_F(DeletedElsewhereTest, KeepingTheMarkedAccountUploadsItAgainAtTheNextSync) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  const size_t timers = clock->pendingTimers();
  ASSERT_TRUE(b.sync->KeepDeletedElsewhere(b.idOf("100")));
  EXPECT_TRUE(b.marked().empty());
  EXPECT_EQ(clock->pendingTimers(), timers + 1) << "no sync was asked for";
  EXPECT_FALSE(b.sync->KeepDeletedElsewhere(b.idOf("100"))) << "kept twice";

  // Even a service that keeps reporting the uid deleted gets it back.
  cloud->deleted = {{"100", 1}};
  const SyncResult r = b.syncNow();
  EXPECT_EQ(r.pushed, 1);
  EXPECT_EQ(cloudUIDs(), (std::vector<std::string>{"100", "200"}));
  EXPECT_TRUE(b.marked().empty());
  // From now on it is an ordinary account of both sides.
  EXPECT_EQ(a.syncNow().pulled, 1);
  cloud->calls.clear();
  EXPECT_FALSE(b.syncNow().any());
  EXPECT_TRUE(b.marked().empty());
}

TEST_F(DeletedElsewhereTest, AMarkedAccountBackInTheCloudIsNoLongerMarked) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  ASSERT_TRUE(a.accounts->addAccount(local("100", 5)));
  a.syncNow();
  b.syncNow();
  EXPECT_TRUE(b.marked().empty());
  EXPECT_EQ(b.localUIDs(), (std::vector<std::string>{"100", "200"}));
}

// Added again (capture, import, pull-free add) after a deletion: the next sync neither marks it
// nor deletes it.
TEST_F(DeletedElsewhereTest, AnAccountAddedAgainIsNotDeletedAgain) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  // On B it was marked and the user deleted it; on A, deleted by hand. Both add it again; the
  // service still reports the uid deleted.
  b.syncNow();
  ASSERT_TRUE(b.sync->RemoveDeletedElsewhere(b.idOf("100"), false));
  cloud->deleted = {{"100", 1}};
  ASSERT_TRUE(b.accounts->addAccount(local("100", 7)));
  const SyncResult r = b.syncNow();
  EXPECT_EQ(r.pushed, 1);
  EXPECT_TRUE(b.marked().empty());
  EXPECT_EQ(cloudUIDs(), (std::vector<std::string>{"100", "200"}));

  // A: removed and added again before any sync ran: the pending deletion is dropped.
  ASSERT_TRUE(a.accounts->addAccount(local("300", 5)));
  a.syncNow();
  ASSERT_TRUE(a.accounts->Remove(a.idOf("300"), false));
  ASSERT_TRUE(a.sync->inTombstones("300"));
  ASSERT_TRUE(a.accounts->addAccount(local("300", 6)));
  EXPECT_FALSE(a.sync->inTombstones("300"));
  cloud->calls.clear();
  a.syncNow();
  for (const auto& call : cloud->callList()) EXPECT_FALSE(call.starts_with("delete")) << call;
  EXPECT_TRUE(a.marked().empty());
  EXPECT_EQ(a.localUIDs(), (std::vector<std::string>{"100", "200", "300"}));
}

// A renewed credential for a known uid (a capture or an import of it) counts as adding it.
TEST_F(DeletedElsewhereTest, ARecaptureOfAMarkedAccountTakesItBack) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  ASSERT_EQ(b.marked(), std::vector<std::string>{"100"});
  ASSERT_TRUE(b.accounts->renewCredential(b.idOf("100"), {"fresh-token-100", "", ""}, 1));
  EXPECT_TRUE(b.marked().empty());
  EXPECT_EQ(b.syncNow().pushed, 1);
  EXPECT_EQ(cloudUIDs(), (std::vector<std::string>{"100", "200"}));
}

TEST_F(DeletedElsewhereTest, AnotherUserOrServerStartsAFreshRecord) {
  struct Case {
    const char* what;
    int64_t userId;
    std::string server;
  };
  for (const Case& c : {Case{"another user", 8, kServer}, Case{"another server", 7, "https://other.test"}}) {
    SCOPED_TRACE(c.what);
    auto shared = std::make_shared<FakeCloud>();
    Machine m(shared, clock);
    ASSERT_TRUE(m.accounts->addAccount(local("100", 5)));
    m.syncNow();  // seen in user 7's list on kServer
    // Signed in elsewhere: an empty list there says nothing of user 7's accounts.
    shared->userId = c.userId;
    shared->server = c.server;
    shared->rows.clear();
    const SyncResult r = m.syncNow();
    EXPECT_EQ(r.pushed, 1);
    EXPECT_TRUE(m.marked().empty());
    EXPECT_EQ(shared->rows.size(), 1u);
  }
}

TEST_F(DeletedElsewhereTest, AMarkStaysWithItsOwnersRecord) {
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhileBHadSeenIt());
  b.syncNow();
  ASSERT_EQ(b.marked(), std::vector<std::string>{"100"});
  // An unreadable record is no record of anyone: nothing is marked, nothing crashes.
  ASSERT_TRUE(writeFileAtomic(b.dir / "desktop/cloudseen.json", "{\"v\": 2, \"uids\": [1, {}], \"user_id\": \"x\""));
  EXPECT_TRUE(b.open()->deletedElsewhereUIDs().empty());
}

}  // namespace
}  // namespace vn::cloudsync
