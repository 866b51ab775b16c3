// The record of deletions still to be made in the cloud: written before the account leaves
// the store (even when saving the store fails), and a damaged file kept aside, told to the
// user and holding every pull until they acknowledge it, across restarts; the same for the
// record of what was seen in the cloud, which holds uploads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "accounts/accounts.h"
#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "cloudsync/account_sync.h"
#include "fake_cloud.h"
#include "sync_on_store.h"

namespace vn::cloudsync {
namespace {

namespace fs = std::filesystem;

class TombstonesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (dir / "protect.key").c_str(), 1);
    accounts = *accounts::Accounts::Open(dir.path(), accounts::ProfileFolders{}, clock);
  }

  std::shared_ptr<AccountSync> open() { return openSyncOn(accounts, cloud, dir / "desktop", clock); }

  std::vector<std::string> localUIDs() const {
    std::vector<std::string> out;
    for (const auto& a : accounts->list()) out.push_back(a.UID);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The dated copy of the file kept aside, or "".
  std::string keptCopyOf(const std::string& name) const {
    for (const auto& e : fs::directory_iterator(dir / "desktop"))
      if (e.path().filename().string().starts_with(name + ".unreadable-")) return e.path().string();
    return "";
  }

  json fileJson(const std::string& name) const {
    return json::parse(readFile(dir / ("desktop/" + name)).value_or(""), nullptr, false);
  }

  testing::ScratchDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
  std::shared_ptr<accounts::Accounts> accounts;
};

TEST_F(TombstonesTest, ARemovalWhoseSaveFailsIsTombstonedAndNeverPulledBack) {
  auto sync = open();
  auto added = accounts->addAccount(local("100", 5));
  ASSERT_TRUE(added);
  cloud->rows = {row("c1", "100", 5)};
  // accounts.json cannot be replaced: the rename of the save fails.
  fs::remove(dir / "accounts.json");
  fs::create_directories(dir / "accounts.json/blocked");
  ASSERT_FALSE(accounts->Remove(added->ID, false)) << "the save was expected to fail";
  EXPECT_EQ(fileJson("accsync.json")["pending_deletes"], json::array({"100"}));

  const SyncResult r = *sync->SyncAccounts();
  EXPECT_EQ(r.pulled, 0);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_TRUE(localUIDs().empty());
  EXPECT_TRUE(cloud->rows.empty());
}

// The tombstone exists while the account is still stored: no sync can find it gone without one.
TEST_F(TombstonesTest, TheTombstoneIsWrittenBeforeTheAccountLeavesTheStore) {
  struct Watcher : accounts::AccountsListener {
    std::function<void(const account::Account&)> onRemoving;
    void accountRemoving(const account::Account& a) override { onRemoving(a); }
  };
  auto sync = open();
  auto added = accounts->addAccount(local("100", 5));
  ASSERT_TRUE(added);
  bool stillStored = false;
  json tombstones;
  auto watcher = std::make_shared<Watcher>();
  watcher->onRemoving = [&](const account::Account& a) {
    stillStored = accounts->find(a.ID).has_value();
    tombstones = fileJson("accsync.json")["pending_deletes"];
  };
  accounts->addListener(watcher);
  ASSERT_TRUE(accounts->Remove(added->ID, false));
  EXPECT_TRUE(stillStored);
  EXPECT_EQ(tombstones, json::array({"100"}));
}

TEST_F(TombstonesTest, ADamagedFileIsKeptAsideToldAndHoldsPullsUntilAcknowledged) {
  const std::string damaged = R"({"v": 1, "pending_deletes": ["100", "2)";
  ASSERT_TRUE(writeFileAtomic(dir / "desktop/accsync.json", damaged));
  ASSERT_TRUE(accounts->addAccount(local("300", 5)));
  cloud->rows = {row("c1", "100", 5), row("c2", "200", 5)};

  auto sync = open();
  auto notices = sync->notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, kTombstonesUnreadableNotice);
  const std::string copy = keptCopyOf("accsync.json");
  ASSERT_FALSE(copy.empty()) << "the damaged file was not kept";
  EXPECT_EQ(readFile(copy).value_or(""), damaged);
  EXPECT_NE(notices[0].message.find(copy), std::string::npos) << notices[0].message;
  EXPECT_TRUE(fileJson("accsync.json").contains("damaged")) << "the hold would not survive a restart";

  // Uploads and merges go on; nothing is pulled, across a restart too.
  SyncResult r = *sync->SyncAccounts();
  EXPECT_EQ(r.pulled, 0);
  EXPECT_EQ(r.pushed, 1);
  auto restarted = open();
  EXPECT_EQ(restarted->notices(), notices);
  EXPECT_EQ(restarted->SyncAccounts()->pulled, 0);
  EXPECT_EQ(localUIDs(), std::vector<std::string>{"300"});

  ASSERT_TRUE(restarted->AcknowledgeNotice(kTombstonesUnreadableNotice));
  EXPECT_TRUE(restarted->notices().empty());
  EXPECT_FALSE(fs::exists(dir / "desktop/accsync.json"));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(restarted->SyncAccounts()->pulled, 2);
  EXPECT_TRUE(open()->notices().empty());
}

TEST_F(TombstonesTest, FilesOfAnotherShapeCountAsDamaged) {
  for (const char* text : {"[]", R"({"v": 1, "pending_deletes": "100"})", R"({"v": 1, "pending_deletes": [100]})"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(writeFileAtomic(dir / "desktop/accsync.json", text));
    auto sync = open();
    EXPECT_EQ(sync->notices().size(), 1u);
    ASSERT_TRUE(sync->AcknowledgeNotice(kTombstonesUnreadableNotice));
  }
  // Tombstones and acknowledged damage: an ordinary file again.
  ASSERT_TRUE(writeFileAtomic(dir / "desktop/accsync.json", R"({"v": 1, "pending_deletes": ["100"]})"));
  auto sync = open();
  EXPECT_TRUE(sync->notices().empty());
  EXPECT_EQ(sync->tombstoneList(), std::vector<std::string>{"100"});
}

// The record of what was seen in the cloud is the evidence of deletions on other computers:
// without it, nothing local-only is uploaded until the user has seen the notice.
TEST_F(TombstonesTest, ADamagedCloudRecordIsKeptAsideToldAndHoldsUploadsUntilAcknowledged) {
  const std::string damaged = R"({"v": 2, "server": "https://cloud.test", "user_id": 7, "uids": ["100")";
  ASSERT_TRUE(writeFileAtomic(dir / "desktop/cloudseen.json", damaged));
  ASSERT_TRUE(accounts->addAccount(local("100", 5)));
  cloud->rows = {row("c2", "200", 5)};

  auto sync = open();
  auto notices = sync->notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, kCloudRecordUnreadableNotice);
  const std::string copy = keptCopyOf("cloudseen.json");
  ASSERT_FALSE(copy.empty()) << "the damaged file was not kept";
  EXPECT_EQ(readFile(copy).value_or(""), damaged);
  EXPECT_NE(notices[0].message.find(copy), std::string::npos) << notices[0].message;

  // Pulls go on; nothing is created in the cloud, across a restart too.
  EXPECT_EQ(sync->SyncAccounts()->pulled, 1);
  auto restarted = open();
  EXPECT_EQ(restarted->notices(), notices);
  ASSERT_TRUE(restarted->SyncAccounts());
  EXPECT_TRUE(cloud->created.empty());

  EXPECT_FALSE(restarted->AcknowledgeNotice("settings-unreadable"));
  ASSERT_TRUE(restarted->AcknowledgeNotice(kCloudRecordUnreadableNotice));
  EXPECT_TRUE(restarted->notices().empty());
  ASSERT_TRUE(restarted->SyncAccounts());
  ASSERT_EQ(cloud->created.size(), 1u);
  EXPECT_EQ(cloud->created[0].UID, "100");
  EXPECT_TRUE(open()->notices().empty());
}

}  // namespace
}  // namespace vn::cloudsync
