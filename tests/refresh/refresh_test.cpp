// The profile refresh against a real accounts component and a scripted page, in manual time.
#include "refresh/refresh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "account/token.h"
#include "accounts/accounts.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/time.h"
#include "support/standin_game/token.h"
#include "support/wait_until.h"

namespace vn::refresh {
namespace {

using namespace std::chrono_literals;
using inject::CollectResult;
using vn::testing::ScratchDir;

constexpr const char* kId = "0b6f3c9e-0000-4000-8000-000000000001";
constexpr int64_t kStoredAt = 1'700'000'000'000;

std::string tokenAt(int64_t createAtMs, const std::string& uid = "1001") {
  return standin::mintToken({.uid = uid, .createAtMs = createAtMs});
}

// Answers with the scripted readings in order, repeating the last one; runs `during` before
// each reading.
class ScriptedPage final : public ProfilePage {
 public:
  explicit ScriptedPage(std::deque<Result<CollectResult>> readings) : readings_(std::move(readings)) {}

  Result<CollectResult> collect() override {
    ++collects;
    if (during) during(collects);
    auto r = readings_.front();
    if (readings_.size() > 1) readings_.pop_front();
    return r;
  }
  bool gone() const override { return closed; }

  std::atomic<int> collects{0};
  std::atomic<bool> closed{false};
  std::function<void(int)> during;

 private:
  std::deque<Result<CollectResult>> readings_;
};

std::shared_ptr<ScriptedPage> pageOf(std::deque<Result<CollectResult>> readings) {
  return std::make_shared<ScriptedPage>(std::move(readings));
}

CollectResult reading(std::string name, std::string server, std::string avatar, std::string token,
                      std::string uid = "1001") {
  CollectResult r;
  r.UID = std::move(uid);
  r.Name = std::move(name);
  r.ServerID = std::move(server);
  r.Avatar = std::move(avatar);
  r.ServerInfoToken = std::move(token);
  r.OK = !r.Name.empty() && !r.UID.empty() && !r.ServerInfoToken.empty();
  return r;
}

// Before the player info arrives the page knows uid and token, but no name it may give.
CollectResult beforePlayerInfo() {
  CollectResult r = reading("", "7", "", tokenAt(kStoredAt + 60'000));
  r.Error = "玩家数据未就绪";
  return r;
}

class CountingListener final : public accounts::AccountsListener {
 public:
  void accountsChanged() override { ++changes; }
  std::atomic<int> changes{0};
};

class RecordingIcons final : public IconRefresher {
 public:
  void reapply(const std::string& id) override {
    std::lock_guard lk(mu);
    reapplied.push_back(id);
  }
  std::vector<std::string> seen() {
    std::lock_guard lk(mu);
    return reapplied;
  }
  std::mutex mu;
  std::vector<std::string> reapplied;
};

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1); }

  void open(const std::string& name, const std::string& storedToken, const std::string& avatar = "a.png") {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"id", kId},
                    {"profileDir", "1001"},
                    {"uid", "1001"},
                    {"name", name},
                    {"serverId", "7"},
                    {"serverInfoToken", storedToken},
                    {"tokenExpireAt", account::credentialExpiryOf(storedToken)},
                    {"avatar", avatar},
                    {"qqAccessToken", "qq-access"},
                    {"qqOpenid", "qq-open"},
                    {"order", 1}});
    std::ofstream(dir / "accounts.json") << list.dump();
    auto opened = accounts::Accounts::Open(dir.path(), accounts::ProfileFolders{}, clock);
    ASSERT_TRUE(opened) << opened.error().message();
    accounts = *opened;
    accounts->addListener(listener);
    logs = std::make_shared<accounts::TaskLogs>(dir.path(), *accounts);
    refresh = std::make_shared<Refresh>(
        Refresh::Needs{.accounts = accounts, .records = accounts, .logs = logs, .clock = clock, .icons = icons});
  }

  // Runs one refresh to its end, moving time on whenever it waits between readings.
  void run(const std::shared_ptr<ScriptedPage>& page, std::stop_token stopped = {}) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    refresh->refreshProfile(kId, page, stopped, [done] { *done = true; });
    while (!*done) {
      if (clock->waitForTimers(1, 20ms)) clock->advance(kCollectRetryEvery);
    }
  }

  account::Account stored() { return *accounts->find(kId); }
  size_t lines(std::string_view text) { return logged->count(text); }

  ScratchDir dir, keyDir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
  std::shared_ptr<RecordingIcons> icons = std::make_shared<RecordingIcons>();
  std::shared_ptr<accounts::Accounts> accounts;
  std::shared_ptr<accounts::TaskLogs> logs;
  std::shared_ptr<Refresh> refresh;
  log::ScopedCapture logged;
};

TEST_F(RefreshTest, OnlyWhatChangedIsWrittenAndLogged) {
  const std::string token = tokenAt(kStoredAt);
  ASSERT_NO_FATAL_FAILURE(open("Alice", token));
  const account::Account before = stored();
  auto page = pageOf({reading("Alice", "8", "a.png", token)});
  run(page);

  account::Account expected = before;
  expected.ServerID = "8";
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(listener->changes, 1);
  EXPECT_EQ(lines("[资料] 1001 服务器 7 → 8"), 1u);
  EXPECT_EQ(lines("名称"), 0u);
  EXPECT_EQ(lines("头像"), 0u);
  EXPECT_EQ(lines("[续期]"), 0u);

  // Read back from the file: the change reached accounts.json, the QQ grant untouched.
  auto reopened = account::NewStore(dir / "accounts.json");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*(*reopened)->Get(kId), expected);

  // The same page again: nothing differs, nothing is written.
  auto same = pageOf({reading("Alice", "8", "a.png", token)});
  run(same);
  EXPECT_EQ(listener->changes, 1);
}

TEST_F(RefreshTest, NoNameIsTakenBeforeThePlayerInfoAndAPlaceholderNameMakesWayForTheCharactersName) {
  const std::string token = tokenAt(kStoredAt);
  ASSERT_NO_FATAL_FAILURE(open("未命名（1001）", token));
  auto page = pageOf({beforePlayerInfo(), beforePlayerInfo(), beforePlayerInfo(), reading("Alice", "7", "a.png", token)});
  std::vector<std::string> namesWhileCollecting;
  page->during = [&](int) { namesWhileCollecting.push_back(accounts->find(kId)->Name); };
  run(page);

  EXPECT_EQ(page->collects, 4);
  EXPECT_EQ(namesWhileCollecting, std::vector<std::string>(4, "未命名（1001）"));
  EXPECT_EQ(stored().Name, "Alice");
  EXPECT_EQ(stored().ServerInfoToken, token) << "only a complete reading is used";
  EXPECT_EQ(listener->changes, 1);
  EXPECT_EQ(lines("[资料] 1001 名称 \"未命名（1001）\" → \"Alice\""), 1u);
}

TEST_F(RefreshTest, APageThatNeverKnowsItsPlayerGivesUpAfterTwentyReadingsWithoutWriting) {
  ASSERT_NO_FATAL_FAILURE(open("未命名（1001）", tokenAt(kStoredAt)));
  auto page = pageOf({Result<CollectResult>(fail("评估失败")), beforePlayerInfo()});
  const auto startedAt = clock->steadyNow();
  run(page);

  EXPECT_EQ(page->collects, kCollectAttempts);
  EXPECT_EQ(clock->steadyNow() - startedAt, (kCollectAttempts - 1) * kCollectRetryEvery);
  EXPECT_EQ(stored().Name, "未命名（1001）");
  EXPECT_EQ(listener->changes, 0);
  EXPECT_EQ(lines("[资料] 1001 一分钟内没采到资料（玩家数据没到？），跳过"), 1u);
}

TEST_F(RefreshTest, ANewerTokenIsTakenWithItsExpiryAndAnOlderOneIsNot) {
  const std::string token = tokenAt(kStoredAt);
  const int64_t renewedAt = kStoredAt + 86'400'000;
  const std::string newer = tokenAt(renewedAt);
  ASSERT_NO_FATAL_FAILURE(open("Alice", token));
  auto older = pageOf({reading("Alice", "7", "a.png", tokenAt(kStoredAt - 1))});
  run(older);
  EXPECT_EQ(stored().ServerInfoToken, token);
  EXPECT_EQ(listener->changes, 0);

  auto page = pageOf({reading("Alice", "7", "a.png", newer)});
  run(page);
  EXPECT_EQ(stored().ServerInfoToken, newer);
  EXPECT_EQ(stored().TokenExpireAt, renewedAt + account::kCredentialLifetimeMs);
  EXPECT_GT(stored().TokenExpireAt, account::credentialExpiryOf(token));
  EXPECT_EQ(stored().QQAccessToken, "qq-access");
  EXPECT_EQ(lines(fmt::format("[续期] 1001 凭证已续期：{} → {}（有效期至 {}）", localDateTime(fromUnixMs(kStoredAt)),
                              localDateTime(fromUnixMs(renewedAt)),
                              localDate(fromUnixMs(renewedAt + account::kCredentialLifetimeMs)))),
            1u);
}

TEST_F(RefreshTest, AStoredTokenThatDoesNotParseGivesWayToAnyDatedPageToken) {
  ASSERT_NO_FATAL_FAILURE(open("Alice", "garbled"));
  const std::string pageToken = tokenAt(kStoredAt);
  auto page = pageOf({reading("Alice", "7", "a.png", pageToken)});
  run(page);
  EXPECT_EQ(stored().ServerInfoToken, pageToken);
  EXPECT_EQ(lines(fmt::format("凭证已续期：（旧凭证缺失/无法解析） → {}", localDateTime(fromUnixMs(kStoredAt)))), 1u);
}

TEST_F(RefreshTest, APageOfAnotherCharacterChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open("Alice", tokenAt(kStoredAt)));
  const account::Account before = stored();
  auto page = pageOf({reading("Mallory", "9", "m.png", tokenAt(kStoredAt + 1000, "2002"), "2002")});
  run(page);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(listener->changes, 0);
  EXPECT_EQ(lines("[资料] 1001 页面 uid=2002 与账号 uid=1001 不符，跳过"), 1u);
}

TEST_F(RefreshTest, ANameTheUserChoseStaysWhateverTheCharacterIsCalled) {
  const std::string token = tokenAt(kStoredAt);
  ASSERT_NO_FATAL_FAILURE(open("Alice", token));
  ASSERT_TRUE(accounts->Rename(kId, "主号"));
  auto page = pageOf({reading("Alice2", "8", "a.png", token)});
  run(page);
  EXPECT_EQ(stored().Name, "主号");
  EXPECT_EQ(stored().ServerID, "8") << "the rest of the profile still follows the game";
  EXPECT_EQ(lines("名称"), 0u);

  // Also when the user renames while the page is being read; the choice survives a restart.
  ASSERT_NO_FATAL_FAILURE(open("Alice", token));
  auto racing = pageOf({beforePlayerInfo(), reading("Alice2", "7", "a.png", token)});
  racing->during = [&](int n) {
    if (n == 1) ASSERT_TRUE(accounts->Rename(kId, "小号"));
  };
  run(racing);
  EXPECT_EQ(stored().Name, "小号");
  auto reopened = account::NewStore(dir / "accounts.json");
  ASSERT_TRUE(reopened);
  EXPECT_TRUE((*reopened)->Get(kId)->NameSetByUser);
}

TEST_F(RefreshTest, ANewAvatarAloneIsLoggedAndTheWindowIconIsAppliedAgain) {
  const std::string token = tokenAt(kStoredAt);
  ASSERT_NO_FATAL_FAILURE(open("Alice", token));
  auto page = pageOf({reading("Alice", "7", "b.png", token)});
  run(page);
  EXPECT_EQ(stored().Avatar, "b.png");
  EXPECT_EQ(lines("[资料] 1001 头像已刷新"), 1u);
  EXPECT_EQ(lines("名称"), 0u);
  EXPECT_TRUE(testsupport::waitUntil([&] { return icons->seen() == std::vector<std::string>{kId}; }, 30s));

  // Without anyone to show icons the avatar is still stored.
  refresh = std::make_shared<Refresh>(
      Refresh::Needs{.accounts = accounts, .records = accounts, .logs = logs, .clock = clock, .icons = nullptr});
  auto again = pageOf({reading("Alice", "7", "c.png", token)});
  run(again);
  EXPECT_EQ(stored().Avatar, "c.png");
}

TEST_F(RefreshTest, AnInstanceStoppedWhileCollectingEndsTheRefreshWithoutAWord) {
  ASSERT_NO_FATAL_FAILURE(open("未命名（1001）", tokenAt(kStoredAt)));
  std::stop_source stop;
  auto page = pageOf({beforePlayerInfo()});
  page->during = [&](int n) {
    if (n == 3) stop.request_stop();
  };
  run(page, stop.get_token());
  EXPECT_EQ(page->collects, 3);

  auto closing = pageOf({beforePlayerInfo()});
  closing->during = [&](int n) {
    if (n == 2) closing->closed = true;
  };
  run(closing);
  EXPECT_EQ(closing->collects, 2);
  EXPECT_EQ(lines("[资料]"), 0u);
  EXPECT_EQ(listener->changes, 0);
}

}  // namespace
}  // namespace vn::refresh
