// Adding and renewing accounts from a pasted server-info token.
#include "account/token.h"
#include "support/desktop/running_fixture.h"

namespace vn::accounts {
namespace {

using testing::makeToken;
using testing::RunningFixture;

class ImportTest : public RunningFixture {};

// Each row must give its own message. An empty uid and "0" both count as no role. The chosen
// method is compared with the label of the token's platform, not its raw name: "webgame" conflicts
// with "QQ" because its label is 「微信」. An unlisted platform is shown by its raw name, an empty one
// as 「未知」. For QQ both extra values are required, and a blank one counts as missing.
TEST_F(ImportTest, RefusesWhatCannotBeImportedAndStoresNothing) {
  struct Case {
    std::string token, method, qqAccess, qqOpenid;
    std::string error;
  };
  const Case cases[] = {
      {"", "微信", "", "", "凭证无法识别，请确认复制的是完整的服务器凭证"},
      {"bm90IGEgdG9rZW4=", "微信", "", "", "凭证无法识别，请确认复制的是完整的服务器凭证"},
      {makeToken(std::string(20'000, '7')), "微信", "", "", account::ErrTokenTooLong.message()},
      {makeToken(""), "微信", "", "", "凭证里没有角色信息，请重新从游戏里复制"},
      {makeToken("0"), "微信", "", "", "凭证里没有角色信息，请重新从游戏里复制"},
      {makeToken("555"), "  ", "", "", "请选择登录方式"},
      {makeToken("555", "webgame"), "QQ", "x", "y", "这张凭证对应的登录方式是「微信」，与所选的「QQ」不一致"},
      {makeToken("555", "appdouyin"), "手机", "", "", "这张凭证对应的登录方式是「抖音」，与所选的「手机」不一致"},
      {makeToken("555", "xyz"), "微信", "", "", "这张凭证对应的登录方式是「xyz」，与所选的「微信」不一致"},
      {makeToken("555", ""), "微信", "", "", "这张凭证对应的登录方式是「未知」，与所选的「微信」不一致"},
      {makeToken("555", "webgameqq"), "QQ", "access", " ", "QQ 登录还要填 access_token 和 openid"},
      {makeToken("555", "webgameqq"), "QQ", "", "openid", "QQ 登录还要填 access_token 和 openid"},
  };
  // Starts without accounts, so the empty list at the end shows that no refused import stored
  // anything.
  open(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token + " / " + c.method);
    auto r = desk->ImportAccount(c.token, c.method, c.qqAccess, c.qqOpenid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(desk->ListAccounts().empty());
}

TEST_F(ImportTest, CreatesANewAccountFromTheToken) {
  open(0);
  const int64_t createdAt = 1'700'000'000'000;
  const std::string token = makeToken("123", "webgameqq", createdAt, "42");
  // Read before the import and compared exactly with LastLoginAt, which works because the time
  // comes from the fixture's clock and this test does not advance it.
  const int64_t before = clock->nowUnixMs();
  // Pasted with the white space of rich text around it: ideographic and no-break spaces, NEL.
  auto view = desk->ImportAccount("\u3000 \n" + token + "\t\u00a0\u0085", "\u3000QQ ", " acc\u00a0", " oid ");
  ASSERT_TRUE(view) << view.error().message();
  // The test passes in no name, so the account gets a placeholder containing its uid; the uid also
  // names the profile folder.
  EXPECT_EQ(view->Name, "未命名（123）");
  EXPECT_EQ(view->ProfileDir, "123");
  EXPECT_EQ(view->UID, "123");
  EXPECT_EQ(view->ServerID, "42");
  // Equals the token without the surrounding white space, so the trimmed text is what gets stored.
  EXPECT_EQ(view->ServerInfoToken, token);
  EXPECT_EQ(view->TokenExpireAt, createdAt + account::kCredentialLifetimeMs);
  EXPECT_EQ(view->LastLoginAt, before);
  EXPECT_EQ(view->QQAccessToken, "acc");
  EXPECT_EQ(view->QQOpenid, "oid");
  EXPECT_EQ(view->LoginMethod, "QQ");
  EXPECT_EQ(view->State, sessions::InstanceState::Stopped);
  EXPECT_FALSE(view->ID.empty());

  // Saved: a fresh service over the same folder lists it.
  auto reopened = desktop::Desktop::Open(dir.path());
  ASSERT_TRUE(reopened);
  auto listed = (*reopened)->ListAccounts();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].ID, view->ID);
  EXPECT_EQ(listed[0].ServerInfoToken, token);
}

TEST_F(ImportTest, RenewsOnlyTheCredentialOfAStoredAccount) {
  open(2);  // "b" has uid 102 at place 2
  // Gives "b" an older credential first, so each credential field holds a value that the second
  // import has to replace.
  ASSERT_TRUE(desk->ImportAccount(makeToken("102", "webgameqq", 1'600'000'000'000), "QQ", "old-acc", "old-oid"));
  const int64_t createdAt = 1'700'000'000'000;
  const std::string token = makeToken("102", "webgameqq", createdAt, "9");
  // Moves time on, so that LastLoginAt of the second import differs from that of the first.
  clock->advance(std::chrono::minutes(3));
  auto view = desk->ImportAccount(token, "QQ", "new-acc", "new-oid");
  ASSERT_TRUE(view) << view.error().message();
  // The account is found by the token's uid 102; its id, name, place and folder stay as they were
  // while the credential and login time are renewed.
  EXPECT_EQ(view->ID, "b");
  EXPECT_EQ(view->Name, "号102");
  EXPECT_EQ(view->Order, 2);
  EXPECT_EQ(view->ProfileDir, "102");
  EXPECT_EQ(view->ServerInfoToken, token);
  EXPECT_EQ(view->TokenExpireAt, createdAt + account::kCredentialLifetimeMs);
  EXPECT_EQ(view->LastLoginAt, clock->nowUnixMs());
  EXPECT_EQ(view->QQAccessToken, "new-acc");
  EXPECT_EQ(view->QQOpenid, "new-oid");
  // Still two accounts: renewing did not add a third with the same uid.
  EXPECT_EQ(desk->ListAccounts().size(), 2u);
}

}  // namespace
}  // namespace vn::accounts
