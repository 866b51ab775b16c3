// The accounts component on its own: removal against concurrent settings saves, and the
// bounds of what a user may store.
#include "accounts/accounts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/scratch_dir.h"

namespace vn::accounts {
namespace {

using vn::testing::ScratchDir;

class AccountsTest : public ::testing::Test {
 protected:
  // Has to run before Accounts::Open, which the tests call later; the key file lives in a
  // directory apart from the data.
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }

  std::shared_ptr<Accounts> open(int accounts) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < accounts; ++i) {
      list.push_back({{"id", "id" + std::to_string(i)}, {"uid", std::to_string(1000 + i)}, {"order", i + 1}});
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Open reads it.
    std::ofstream(dir / "accounts.json") << list.dump();
    auto opened = Accounts::Open(dir.path(), ProfileFolders{});
    // An ASSERT macro cannot be used in a function that returns a value, so failure yields null
    // and each test asserts on it.
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? *opened : nullptr;
  }

  ScratchDir dir, keyDir;
};

TEST_F(AccountsTest, ARemovedAccountNeverKeepsSettingsWhateverSavesRunMeanwhile) {
  constexpr int kAccounts = 40;
  auto accounts = open(kAccounts);
  ASSERT_TRUE(accounts);
  std::atomic<bool> removing{true};
  {
    std::jthread saver([&] {
      Settings s = Settings::defaults();
      while (removing) {
        // The result is dropped on purpose: once an account is removed, its saves are expected to
        // fail.
        for (int i = 0; i < kAccounts; ++i) (void)accounts->SaveSettings("id" + std::to_string(i), s);
      }
    });
    for (int i = 0; i < kAccounts; ++i) ASSERT_TRUE(accounts->Remove("id" + std::to_string(i), false));
    // Ends the saver's loop; the jthread joins when the block closes, so no save is running when
    // the file is read below.
    removing = false;
  }
  // Reads the file itself: a save that overlapped a removal must not have written the entry back.
  auto onDisk = loadSettingsFile(dir.path(), std::chrono::system_clock::now());
  EXPECT_TRUE(onDisk.map.empty()) << onDisk.map.size() << " entries of removed accounts on disk";
  for (int i = 0; i < kAccounts; ++i) {
    const std::string id = "id" + std::to_string(i);
    // An unknown id reads as default settings, whereas saving to it is an error.
    EXPECT_EQ(accounts->settingsOf(id), Settings::defaults()) << id;
    EXPECT_EQ(accounts->SaveSettings(id, Settings::defaults()).error().message(), "账号不存在: " + id);
  }
}

TEST_F(AccountsTest, OversizeNamesAndPeriodListsAreRefusedAndNothingIsStored) {
  auto accounts = open(1);
  ASSERT_TRUE(accounts);
  // The limit itself is allowed; one byte more is refused and the stored name stays.
  ASSERT_TRUE(accounts->Rename("id0", std::string(kMaxNameBytes, 'n')));
  auto tooLong = accounts->Rename("id0", std::string(kMaxNameBytes + 1, 'n'));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message(), fmt::format("名称太长（最多 {} 字节）", kMaxNameBytes));
  EXPECT_EQ(accounts->find("id0")->Name, std::string(kMaxNameBytes, 'n'));

  Settings many = Settings::defaults();
  // One period over the limit. The periods are identical, and the shortened list is accepted
  // below, so only their number matters.
  many.Periods.assign(kMaxSchedulePeriods + 1, SchedulePeriod{"08:00", "09:00", false});
  auto refused = accounts->SaveSettings("id0", many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), fmt::format("时间段太多（最多 {} 个）", kMaxSchedulePeriods));
  EXPECT_EQ(accounts->settingsOf("id0"), Settings::defaults());
  many.Periods.resize(kMaxSchedulePeriods);
  EXPECT_TRUE(accounts->SaveSettings("id0", many));
}

}  // namespace
}  // namespace vn::accounts
