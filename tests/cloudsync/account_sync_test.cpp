// Account sync against an in-memory cloud: the merge rules as a table, then the debounce, one
// run at a time, and a credential renewed while a sync runs.
#include "cloudsync/account_sync.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "accounts/accounts.h"
#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/task.h"
#include "cloud/api_error.h"
#include "support/wait_until.h"
#include "fake_cloud.h"
#include "sync_on_store.h"

namespace vn::cloudsync {
namespace {

using cloud::CloudAccount;
using nlohmann::json;

// A token of the game's shape for uid, created at createAtMs.
std::string token(const std::string& uid, int64_t createAtMs) {
  // Comma-separated fields up to the semicolon, with the creation time as the fifth and the uid
  // after the three zeros. The expiry is not stored in it: the renewal test below expects creation
  // plus 30 days.
  return base64::encode("7,webgame,0,ws://127.0.0.1:1/ws/7," + std::to_string(createAtMs) + ",zh,0,0,0," + uid + "," +
                        uid + ";sig");
}

class AccountSyncTest : public ::testing::Test {
 protected:
  // Runs before any test body opens the accounts, so each test works with a key file inside its
  // own scratch directory.
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (dir / "protect.key").c_str(), 1); }

  std::string desktopDir() const { return dir / "data/desktop"; }

  std::shared_ptr<AccountSync> open() {
    if (!accounts) {
      auto opened = accounts::Accounts::Open(dir / "data", accounts::ProfileFolders{}, clock);
      EXPECT_TRUE(opened);
      accounts = *opened;
    }
    return openSyncOn(accounts, cloud, desktopDir(), clock);
  }

  std::vector<std::string> localUIDs() {
    std::vector<std::string> out;
    for (const auto& a : accounts->list()) out.push_back(a.UID);
    // Sorted, so that comparisons do not depend on the order the store lists accounts in.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::ScratchDir dir;
  // Time moves only through advance(), so a scheduled sync stays a pending timer until a test
  // moves the clock.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
  std::shared_ptr<accounts::Accounts> accounts;
};

TEST_F(AccountSyncTest, MergeRules) {
  struct Case {
    const char* what;
    std::vector<account::Account> locals;
    std::vector<CloudAccount> rows;
    std::vector<std::string> tombstones;
    std::vector<std::string> seenBefore;
    std::vector<cloud::CloudDeletion> cloudDeleted;
    SyncResult expect;
    std::vector<std::string> localAfter;
    std::vector<std::string> calls;  // after "list"
    std::vector<std::string> markedAfter = {};
  };
  auto counts = [](int pulled, int merged, int pushed, int deleted, int failed) {
    return SyncResult{true, pulled, merged, pushed, deleted, failed};
  };
  const Case cases[] = {
      {"cloud-only row is pulled", {}, {row("c1", "100", 5)}, {}, {}, {}, counts(1, 0, 0, 0, 0), {"100"}, {}},
      {"local-only account is uploaded", {local("100", 5)}, {}, {}, {}, {}, counts(0, 0, 1, 0, 0), {"100"}, {"create 100"}},
      {"newer cloud credential replaces the local one", {local("100", 100)}, {row("c1", "100", 200)}, {}, {}, {},
       counts(0, 1, 0, 0, 0), {"100"}, {}},
      {"newer local credential is pushed", {local("100", 200)}, {row("c1", "100", 100)}, {}, {}, {},
       counts(0, 0, 1, 0, 0), {"100"}, {"update c1"}},
      {"a later cloud login alone changes nothing", {[] { auto a = local("100", 5, 10); a.Name = "云"; a.ServerInfoToken = "cloud-token-100"; return a; }()},
       {[] { auto r = row("c1", "100", 5, 20); r.Order = 1; return r; }()}, {}, {}, {}, counts(0, 0, 0, 0, 0), {"100"}, {}},
      {"a place differing from the cloud's is pushed", {local("100", 5)},
       {[] { auto r = row("c1", "100", 5); r.Name = "本地"; r.ServerInfoToken = "local-token-100"; r.Order = 4; return r; }()},
       {}, {}, {}, counts(0, 0, 1, 0, 0), {"100"}, {"update c1"}},
      {"a later local login is pushed", {[] { auto a = local("100", 5, 30); a.Name = "云"; a.ServerInfoToken = "cloud-token-100"; return a; }()},
       {row("c1", "100", 5, 20)}, {}, {}, {}, counts(0, 0, 1, 0, 0), {"100"}, {"update c1"}},
      {"tombstone deletes the cloud row and is not pulled back", {}, {row("c1", "100", 5)}, {"100"}, {}, {},
       counts(0, 0, 0, 1, 0), {}, {"delete c1"}},
      {"failed cloud deletion keeps the tombstone and pulls nothing", {}, {row("bad", "100", 5)}, {"100"}, {}, {},
       counts(0, 0, 0, 0, 1), {}, {"delete bad"}},
      {"tombstone without a row is cleared without a call", {}, {}, {"100"}, {}, {}, counts(0, 0, 0, 0, 0), {}, {}},
      {"row without uid is ignored", {}, {row("c1", "", 5)}, {}, {}, {}, counts(0, 0, 0, 0, 0), {}, {}},
      {"two rows of one uid: the later login is merged", {local("100", 1)},
       {row("old", "100", 300, 1), row("new", "100", 200, 9)}, {}, {}, {}, counts(0, 1, 0, 0, 0), {"100"}, {}},
      {"an empty cloud list deletes nothing and uploads nothing it had seen", {local("100", 5), local("200", 5)}, {}, {},
       {"100", "200"}, {}, counts(0, 0, 0, 0, 0), {"100", "200"}, {}, {"100", "200"}},
      {"a shorter cloud list deletes nothing", {local("100", 5), local("200", 5)},
       {[] { auto r = row("c1", "100", 5); r.Name = "本地"; r.ServerInfoToken = "local-token-100"; r.Order = 1; return r; }()}, {},
       {"100", "200"}, {}, counts(0, 0, 0, 0, 0), {"100", "200"}, {}, {"200"}},
      {"seen before and gone: marked, neither removed nor uploaded", {local("100", 5), local("200", 5)}, {}, {}, {"100"}, {},
       counts(0, 0, 1, 0, 0), {"100", "200"}, {"create 200"}, {"100"}},
      {"a reported deletion adds to the evidence", {local("100", 5)}, {}, {}, {}, {{"100", 1}}, counts(0, 0, 0, 0, 0),
       {"100"}, {}, {"100"}},
      {"a reported deletion of a uid in the list counts for nothing", {local("100", 5)},
       {[] { auto r = row("c1", "100", 5); r.Name = "本地"; r.ServerInfoToken = "local-token-100"; r.Order = 1; return r; }()}, {}, {},
       {{"100", 1}}, counts(0, 0, 0, 0, 0), {"100"}, {}},
      {"failed upload is counted and retried later", {local("100", 5)}, {}, {}, {}, {}, counts(0, 0, 0, 0, 1), {"100"},
       {"create 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir caseDir;
    ::setenv("VN_PROTECT_KEY_FILE", (caseDir / "protect.key").c_str(), 1);
    auto acc = *accounts::Accounts::Open(caseDir.path(), accounts::ProfileFolders{}, clock);
    for (const auto& a : c.locals) ASSERT_TRUE(acc->addAccount(a));
    if (!c.tombstones.empty()) {
      ASSERT_TRUE(writeFileAtomic(caseDir / "desktop/accsync.json", json{{"v", 1}, {"pending_deletes", c.tombstones}}.dump()));
    }
    if (!c.seenBefore.empty()) ASSERT_TRUE(writeFileAtomic(caseDir / "desktop/cloudseen.json", seenRecord(c.seenBefore)));
    auto fake = std::make_shared<FakeCloud>();
    fake->rows = c.rows;
    fake->deleted = c.cloudDeleted;
    fake->failing = {"bad"};
    if (std::string(c.what).starts_with("failed upload")) fake->failing.insert("100");
    auto sync = std::make_shared<AccountSync>(AccountSync::Needs{
        .cloud = fake, .accounts = acc, .records = acc,
        .removeLocal = [acc](const std::string& id, bool deleteProfile) { return acc->Remove(id, deleteProfile); },
        .desktopDir = caseDir / "desktop", .clock = clock});
    acc->addListener(sync);
    auto r = sync->SyncAccounts();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->toJson(), c.expect.toJson());
    std::vector<std::string> uids;
    for (const auto& a : acc->list()) uids.push_back(a.UID);
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, c.localAfter);
    auto calls = fake->callList();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "list");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), c.calls);
    const auto marked = sync->deletedElsewhereUIDs();
    EXPECT_EQ(std::vector<std::string>(marked.begin(), marked.end()), c.markedAfter);
    // A tombstone leaves once its cloud row is gone, and the file with the last one.
    const bool deleteFailed = std::string(c.what).starts_with("failed cloud deletion");
    EXPECT_EQ(sync->tombstoneList().empty(), !deleteFailed);
    EXPECT_EQ(std::filesystem::exists(caseDir / "desktop/accsync.json"), deleteFailed);
    // The sync's own changes never ask for another sync.
    EXPECT_EQ(clock->pendingTimers(), 0u);
  }
}

TEST_F(AccountSyncTest, MergedAndPulledAccountsCarryTheCloudFields) {
  auto sync = open();
  ASSERT_TRUE(accounts->addAccount(local("100", 100, 1)));
  // An empty name and place 0 make the pulled account depend on the fallbacks: a name built from
  // the uid and a place above zero.
  auto pulled = row("c2", "200", 50, 7, "");
  pulled.Order = 0;
  cloud->rows = {row("c1", "100", 200, 3, "新名字"), pulled};
  bool notified = false;
  // Called for changes the sync makes to the local accounts, here one merge and one pull.
  sync->SetOnAccountsChanged([&] { notified = true; });
  auto r = sync->SyncAccounts();
  ASSERT_TRUE(r);
  EXPECT_TRUE(notified);
  auto merged = accounts->findByUID("100");
  EXPECT_EQ(merged->TokenExpireAt, 200);
  EXPECT_EQ(merged->ServerInfoToken, "cloud-token-100");
  EXPECT_EQ(merged->Name, "新名字");
  auto fresh = accounts->findByUID("200");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Name, "未命名（200）");
  EXPECT_EQ(fresh->ProfileDir, "200");
  // The cloud's row id is not taken over; the local account gets an id of its own.
  EXPECT_NE(fresh->ID, "c2");
  EXPECT_GT(fresh->Order, 0);
}

// The local expiry of 300 beats 100, so an update is sent, but the local login of 50 is older than
// the cloud's 80 and must stay out of the patch, or it would set the cloud back.
TEST_F(AccountSyncTest, PushCarriesOrderAndLastLoginOnlyWhenTheyCount) {
  auto sync = open();
  auto a = local("100", 300, 50);
  ASSERT_TRUE(accounts->addAccount(a));
  cloud->rows = {row("c1", "100", 100, 80)};
  ASSERT_TRUE(sync->SyncAccounts());
  const json& patch = cloud->patches["c1"];
  EXPECT_EQ(patch["tokenExpireAt"], 300);
  EXPECT_FALSE(patch.contains("lastLoginAt"));  // the cloud's is later
  EXPECT_EQ(patch["order"], 1);
}

// Being signed out, user id 0, is a normal result with ok false and a reason. A list that cannot
// be fetched is an error, with the cloud's message after the sync's own prefix.
TEST_F(AccountSyncTest, SignedOutOrUnlistableIsReported) {
  auto sync = open();
  cloud->userId = 0;
  auto out = sync->SyncAccounts();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->toJson(), (json{{"ok", false}, {"reason", "未登录"}}));
  cloud->userId = 7;
  cloud->failList = true;
  auto broken = sync->SyncAccounts();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "拉取云端账号失败: 服务器内部错误");
}

TEST_F(AccountSyncTest, LocalDeletionIsTombstonedUntilTheCloudCopyIsGoneAndNeverComesBack) {
  auto sync = open();
  auto added = accounts->addAccount(local("100", 5));
  ASSERT_TRUE(added);
  cloud->rows = {row("c1", "100", 5)};
  // The listener records the tombstone during the removal itself: list and file are checked
  // straight after, with no sync and no clock step between.
  ASSERT_TRUE(accounts->Remove(added->ID, false));
  EXPECT_EQ(sync->tombstoneList(), std::vector<std::string>{"100"});
  EXPECT_TRUE(std::filesystem::exists(desktopDir() + "/accsync.json"));
  // The row stays in the cloud after this failed delete, so only the tombstone keeps the first
  // sync from pulling account 100 back.
  cloud->failing = {"c1"};
  auto first = sync->SyncAccounts();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->failed, 1);
  EXPECT_TRUE(localUIDs().empty());
  // The tombstone survives a restart.
  auto restarted = std::make_shared<AccountSync>(AccountSync::Needs{
      .cloud = cloud, .accounts = accounts, .records = accounts, .removeLocal = {}, .desktopDir = desktopDir(), .clock = clock});
  EXPECT_TRUE(restarted->inTombstones("100"));
  cloud->failing.clear();
  auto second = restarted->SyncAccounts();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->deleted, 1);
  EXPECT_TRUE(cloud->rows.empty());
  EXPECT_FALSE(std::filesystem::exists(desktopDir() + "/accsync.json"));
  EXPECT_TRUE(localUIDs().empty());
}

// Requests fall at 0, 250, 500 and 750 ms, and the loop leaves the clock at 1000. Each one
// restarts the two seconds, so the run is due at 2750: 1749 ms more reaches 2749 and nothing has
// been called, and one more millisecond starts it.
TEST_F(AccountSyncTest, ABurstOfChangesLeadsToOneSyncTwoSecondsAfterTheLast) {
  auto sync = open();
  for (int i = 0; i < 4; ++i) {
    sync->ScheduleAccountSync();
    clock->advance(std::chrono::milliseconds(250));
  }
  clock->advance(std::chrono::milliseconds(1749));
  EXPECT_TRUE(cloud->callList().empty());
  clock->advance(std::chrono::milliseconds(1));
  // The timer starts the sync in the background, so the call has to be waited for in real time.
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud->callList().size() >= 1; }, std::chrono::seconds(30)));
  // Ten further seconds would fire any timer left over from the first three requests; waiting for
  // the tasks then makes the call list final.
  clock->advance(std::chrono::seconds(10));
  ASSERT_TRUE(waitForTasks(std::chrono::seconds(30)));
  EXPECT_EQ(cloud->callList(), std::vector<std::string>{"list"});
  // A user's rename is an ordinary change and asks for a sync.
  ASSERT_TRUE(accounts->addAccount(local("100", 5)));
  EXPECT_EQ(clock->pendingTimers(), 1u);
  // Stopping drops the scheduled sync rather than running it.
  sync->Stop();
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(AccountSyncTest, OneRunAtATime) {
  auto sync = open();
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool open_ = false;
  // Holds the first run inside the list call until the gate opens. The gate stays open, so the
  // second run passes straight through.
  cloud->duringList = [&] {
    std::unique_lock lk(gateMu);
    gateCv.wait(lk, [&] { return open_; });
  };
  std::thread first([&] { (void)sync->SyncAccounts(); });
  std::thread second([&] { (void)sync->SyncAccounts(); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud->inList.load() == 1; }));
  {
    std::lock_guard lk(gateMu);
    open_ = true;
  }
  gateCv.notify_all();
  first.join();
  second.join();
  // Overlapping runs could push this to 2. The two list calls checked next show that the second
  // request waits its turn and is not dropped.
  EXPECT_EQ(cloud->maxInList.load(), 1);
  EXPECT_EQ(cloud->callList().size(), 2u);
}

// The credential is renewed here while the sync waits for the cloud: the older cloud copy,
// newer than the snapshot, must not replace it.
TEST_F(AccountSyncTest, ACredentialRenewedDuringTheSyncIsKept) {
  // The sync starts from a credential expiring on day 1030, so the cloud's day 1040 looks newer.
  // The hook then renews the local one on day 1020, good until day 1050, before the list returns.
  // Comparing again at the time of writing, 1050 against 1040, keeps the renewed token, and merged
  // stays 0.
  auto sync = open();
  const int64_t day = 86'400'000;
  auto added = accounts->addAccount([&] {
    auto a = local("100", 0);
    a.ServerInfoToken = token("100", 1'000 * day);
    a.TokenExpireAt = 1'030 * day;
    return a;
  }());
  ASSERT_TRUE(added);
  cloud->rows = {row("c1", "100", 1'040 * day)};
  const std::string renewed = token("100", 1'020 * day);  // expires at day 1050
  cloud->duringList = [&] { ASSERT_TRUE(accounts->renewCredential(added->ID, {renewed, "", ""}, 5)); };
  auto r = sync->SyncAccounts();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->merged, 0);
  auto now = accounts->findByUID("100");
  EXPECT_EQ(now->ServerInfoToken, renewed);
  EXPECT_EQ(now->TokenExpireAt, 1'050 * day);
  // The next sync pushes it.
  cloud->duringList = nullptr;
  auto next = sync->SyncAccounts();
  ASSERT_TRUE(next);
  // The cloud row still says day 1040, so the local day 1050 is now the newer side and goes up.
  EXPECT_EQ(next->pushed, 1);
  EXPECT_EQ(cloud->patches["c1"]["serverInfoToken"], renewed);
}

}  // namespace
}  // namespace vn::cloudsync
