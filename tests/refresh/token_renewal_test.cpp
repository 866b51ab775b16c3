// Which page credential replaces the stored one.
#include "refresh/token_renewal.h"

#include <gtest/gtest.h>

#include "account/token.h"
#include "support/standin_game/token.h"

namespace vn::refresh {
namespace {

std::string tokenAt(int64_t createAtMs) { return standin::mintToken({.uid = "1001", .createAtMs = createAtMs}); }

TEST(TokenRenewalTest, OnlyAStrictlyNewerParseablePageTokenReplacesTheStoredOne) {
  constexpr int64_t t0 = 1'700'000'000'000;
  const std::string stored = tokenAt(t0);
  const std::string newer = tokenAt(t0 + 1);
  // A token the stand-in mints with createAtMs 0 means "now"; spell out a head whose time is 0.
  const std::string zeroTime = "MSx3ZWJnYW1lLHgsd3M6Ly9oLDAsemgsMCwwLDAsMTAwMSwxMDAx";
  ASSERT_EQ(account::ParseToken(zeroTime)->CreateAt, 0);
  struct Case {
    const char* what;
    std::string stored, page;
    bool renewed;
  } cases[] = {
      {"no page token", stored, "", false},
      {"the same token", stored, stored, false},
      {"an older page token", stored, tokenAt(t0 - 1), false},
      {"a page token as old as the stored one", stored, tokenAt(t0), false},
      {"a page token that does not parse", stored, "%%%", false},
      {"a page token without creation time", stored, zeroTime, false},
      {"a newer page token", stored, newer, true},
      {"no stored token", "", newer, true},
      {"a stored token that does not parse", "not a token", newer, true},
  };
  for (const auto& c : cases) {
    auto renewal = tokenRenewalPatch(c.stored, c.page);
    EXPECT_EQ(renewal.has_value(), c.renewed) << c.what;
  }

  auto renewal = tokenRenewalPatch(stored, newer);
  ASSERT_TRUE(renewal);
  EXPECT_EQ(*renewal, (TokenRenewal{newer, t0 + 1 + account::kCredentialLifetimeMs, t0, t0 + 1}));
  EXPECT_EQ(tokenRenewalPatch("not a token", newer)->oldCreatedAt, 0);
}

}  // namespace
}  // namespace vn::refresh
