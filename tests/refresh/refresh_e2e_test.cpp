// The profile refresh with real Chromium against the stand-in game: what the game says about a
// character reaches the account's card after a start, and the login's fresh credential
// extends the account's expiry.
#include <nlohmann/json.hpp>

#include "account/token.h"
#include "support/desktop/standin_fixture.h"

namespace vn::refresh {
namespace {

using desktop::AccountView;
using testing::StandinDesktopFixture;
using namespace std::chrono_literals;

class RefreshE2ETest : public StandinDesktopFixture {
 protected:
  // The account's card as the page lists it.
  nlohmann::ordered_json card(const std::string& id) {
    for (const auto& v : desk->ListAccounts()) {
      if (v.ID != id) continue;
      nlohmann::ordered_json j;
      to_json(j, v);
      return j;
    }
    return nullptr;
  }

  // Starts the account headless and waits until it is online.
  ::testing::AssertionResult startOnline(const std::string& id, const std::string& uid) {
    const int64_t since = standin::unixMillisNow();
    if (auto started = desk->sessions().StartAccountMode(id, "headless"); !started)
      return ::testing::AssertionFailure() << started.error().message();
    return bringOnline(id, uid, since);
  }
};

TEST_F(RefreshE2ETest, ANameChangedInTheGameShowsOnTheCardAfterTheNextStart) {
  const int64_t dayAgo = standin::unixMillisNow() - 86'400'000;
  const std::string id = importAccount("5001", "webgame", dayAgo);
  ASSERT_TRUE(game.control().setPlayer("5001", {{"name", "旧名"}}));
  const AccountView imported = view(id);
  ASSERT_EQ(card(id)["name"], "未命名（5001）");

  ASSERT_TRUE(startOnline(id, "5001"));
  ASSERT_TRUE(pumpUntil([&] { return card(id)["name"] == "旧名"; })) << card(id).dump();
  const AccountView first = view(id);
  auto renewed = standin::readToken(first.ServerInfoToken);
  ASSERT_TRUE(renewed) << "the login's fresh token is stored";
  EXPECT_GT(renewed->createAtMs, dayAgo);
  EXPECT_EQ(first.TokenExpireAt, renewed->createAtMs + account::kCredentialLifetimeMs);
  EXPECT_GT(first.TokenExpireAt, imported.TokenExpireAt);

  // Renamed in the game while the account is stopped: the card learns it at the next start.
  ASSERT_TRUE(desk->sessions().StopAccount(id));
  ASSERT_TRUE(game.control().setPlayer("5001", {{"name", "新名"}}));
  EXPECT_EQ(card(id)["name"], "旧名");
  ASSERT_TRUE(startOnline(id, "5001"));
  ASSERT_TRUE(pumpUntil([&] { return card(id)["name"] == "新名"; })) << card(id).dump();
}

TEST_F(RefreshE2ETest, ANameTheUserGaveSurvivesStartsWhileTheCredentialStillRenews) {
  const std::string id = importAccount("5002", "webgame", standin::unixMillisNow() - 86'400'000);
  ASSERT_TRUE(desk->accounts().Rename(id, "主号"));
  ASSERT_TRUE(game.control().setPlayer("5002", {{"name", "游戏里的名字"}, {"avatar", "url"}}));
  const AccountView before = view(id);

  ASSERT_TRUE(startOnline(id, "5002"));
  // The refresh has run once the login's fresh token and the avatar are stored.
  ASSERT_TRUE(pumpUntil([&] {
    const AccountView now = view(id);
    return now.ServerInfoToken != before.ServerInfoToken && !now.Avatar.empty();
  })) << card(id).dump();
  EXPECT_EQ(card(id)["name"], "主号");
}

}  // namespace
}  // namespace vn::refresh
