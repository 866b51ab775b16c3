/*
 * Checks how a server-info token is taken apart and what is derived from it. The tests build
 * tokens as Base64 over a comma-separated head, a semicolon and a tail, then compare the parsed
 * fields or the exact refusal. Further tests cover the expiry computed from the creation time, the
 * validity rules of a stored account, and the label shown for each login platform.
 */
#include "account/token.h"

#include <gtest/gtest.h>

#include "account/account.h"
#include "base/base64.h"

namespace vn::account {
namespace {

std::string tokenOf(std::string_view head, std::string_view rest = "sig") {
  return base64::encode(std::string(head) + ";" + std::string(rest));
}

// Counting from 0, fields 0, 1 and 3 fill the first three members, field 4 is the creation time
// and field 10 the uid, with field 9 used when 10 is absent or empty. The time is read leniently:
// "  +123abc" gives 123, while text without leading digits or a number too large gives 0 and no
// error.
TEST(ParseToken, ReadsTheHeadFields) {
  struct Case {
    std::string name;
    std::string token;
    TokenInfo want;
  } cases[] = {
      {"eleven fields", tokenOf("7,webgame,x,wss://s7.example/ws,1700000000000,zh,0,0,0,9001,9002"),
       {"7", "webgame", "wss://s7.example/ws", "9002", 1700000000000}},
      {"ten fields: uid from field 9", tokenOf("7,webgameqq,x,wss://a/ws,1700000000000,zh,0,0,0,9001"),
       {"7", "webgameqq", "wss://a/ws", "9001", 1700000000000}},
      {"empty field 10 falls back to 9", tokenOf("7,webgame,x,wss://a/ws,5,zh,0,0,0,9001,"),
       {"7", "webgame", "wss://a/ws", "9001", 5}},
      {"four fields", tokenOf("12,appmobile,x,wss://short"), {"12", "appmobile", "wss://short", "", 0}},
      {"no signature part", base64::encode("7,webgame,x,wss://a/ws,42"), {"7", "webgame", "wss://a/ws", "", 42}},
      {"commas after ; are not fields", tokenOf("7,webgame,x,wss://a/ws", "1,2,3,4,5,6,7,8,9,10,11"),
       {"7", "webgame", "wss://a/ws", "", 0}},
      {"createAt: blanks and sign", tokenOf("1,p,x,w,  +123abc"), {"1", "p", "w", "", 123}},
      {"createAt: negative", tokenOf("1,p,x,w,-45,z"), {"1", "p", "w", "", -45}},
      {"createAt: garbage", tokenOf("1,p,x,w,abc123"), {"1", "p", "w", "", 0}},
      {"createAt: sign only", tokenOf("1,p,x,w,-"), {"1", "p", "w", "", 0}},
      {"createAt: too large", tokenOf("1,p,x,w,99999999999999999999"), {"1", "p", "w", "", 0}},
      {"createAt: empty", tokenOf("1,p,x,w,,z,z,z,z,u9"), {"1", "p", "w", "u9", 0}},
  };
  for (const auto& c : cases) {
    auto got = ParseToken(c.token);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ParseToken, URLSafeFormParsesLikeTheStandardForm) {
  // Question marks and ">" in the unused tail puts '/' and '+' into the standard text.
  std::string standard = tokenOf("7,webgame,x,wss://a/ws,1700000000000,zh,0,0,0,9001,9002", "?\?\?>>>~");
  // Re-encodes the same bytes with the URL alphabet and without padding, so both texts must parse
  // to equal results.
  std::string urlSafe = base64::encodeRawURL(*base64::decode(standard));
  // Guards the test itself: without "-" or "_" in the text, the two alphabets would not be told
  // apart.
  ASSERT_NE(urlSafe.find_first_of("-_"), std::string::npos);
  ASSERT_NE(standard.back(), urlSafe.back());  // the standard form is padded
  auto a = ParseToken(standard);
  auto b = ParseToken(urlSafe);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(b->UID, "9002");
}

// The cases follow the order of the checks: empty, shorter than 16 bytes, not Base64, fewer than
// four fields. The "a,b,c" case needs its long tail, because "a,b,c;sig" encodes to 12 characters
// and would be refused for its length instead.
TEST(ParseToken, Rejections) {
  struct Case {
    std::string token;
    std::string want;
  } cases[] = {
      {"", "token 为空"},
      {"!!!!!!!!!!!!!!!", "token 长度不足"},  // 15 bytes: refused before any decoding
      {"!!!!!!!!!!!!!!!!", "token base64 解码失败: illegal base64 data at input byte 0"},
      {"Zm9vYmFyYmF6cXV4=", "token base64 解码失败: illegal base64 data at input byte 16"},
      {tokenOf("a,b,c", "0123456789"), "token 字段不足（3）"},
      {base64::encode("only-one-field-here"), "token 字段不足（1）"},
  };
  for (const auto& c : cases) {
    auto got = ParseToken(c.token);
    ASSERT_FALSE(got) << c.token;
    EXPECT_EQ(got.error().message(), c.want) << c.token;
  }
}

TEST(ParseToken, ATokenLongerThanTheBoundIsRefusedBeforeDecoding) {
  const std::string head = "7,webgame,x,wss://a/ws,1700000000000,zh,0,0,0,9001,9002";
  // Decoded length a multiple of 3, so the Base64 text is exactly the bound, without padding.
  const size_t decodedLength = kMaxTokenBytes / 4 * 3;
  // The -1 leaves room for the semicolon tokenOf inserts. For a bound of 16,384 the decoded text
  // has 12,288 bytes, which encode to exactly 16,384 characters.
  std::string longest = tokenOf(head, std::string(decodedLength - head.size() - 1, 's'));
  ASSERT_EQ(longest.size(), kMaxTokenBytes);
  auto atTheBound = ParseToken(longest);
  ASSERT_TRUE(atTheBound) << atTheBound.error().message();
  EXPECT_EQ(atTheBound->UID, "9002");

  struct Case {
    const char* name;
    std::string token;
  } cases[] = {
      {"one byte over", longest + "A"},  // would fail to decode if it got that far
      {"a ten-megabyte uid", tokenOf("7,webgame,x,wss://a/ws,1700000000000,zh,0,0,0,9001," + std::string(10 << 20, '9'))},
      {"a long signature part", tokenOf(head, std::string(kMaxTokenBytes, 's'))},
  };
  for (const auto& c : cases) {
    auto got = ParseToken(c.token);
    ASSERT_FALSE(got) << c.name;
    // Compares with the error value as well as the text, since callers can tell this refusal apart
    // by ErrTokenTooLong.
    EXPECT_TRUE(got.error().is(ErrTokenTooLong)) << c.name << ": " << got.error().message();
    EXPECT_EQ(got.error().message(), "凭证过长（超过 16 KB），请确认复制的只是游戏的服务器凭证") << c.name;
  }
}

TEST(Account, ExpiryAndValidity) {
  const int64_t now = 1700000000000;
  struct Case {
    int64_t expireAt;
    std::string token;
    bool expired;
    bool valid;
  } cases[] = {
      {0, "t", false, true},
      {now - 1, "t", true, false},
      {now, "t", false, true},
      {now + 1, "t", false, true},
      {0, "", false, false},
      {now + 1, "", false, false},
  };
  // A token expires only after its time has passed: expireAt equal to now is still valid, now - 1
  // is not. An expireAt of 0 means no expiry is known and counts as not expired. An empty token is
  // never valid, yet not expired either.
  for (const auto& c : cases) {
    Account a;
    a.TokenExpireAt = c.expireAt;
    a.ServerInfoToken = c.token;
    EXPECT_EQ(a.IsExpiredAt(now), c.expired) << c.expireAt - now;
    EXPECT_EQ(a.TokenValidAt(now), c.valid) << c.expireAt - now << " " << c.token;
  }
  // The forms without an argument get no time from the test, so the expiry is 1 ms after the
  // epoch, long past on any normal clock.
  Account past;
  past.ServerInfoToken = "t";
  past.TokenExpireAt = 1;
  EXPECT_TRUE(past.IsExpired());
  EXPECT_FALSE(past.TokenValid());
}

TEST(CredentialExpiry, ThirtyDaysAfterTheTokensCreation) {
  // Varies only field 4, the creation time.
  auto token = [](const std::string& created) {
    return base64::encode("3,webgame,0,ws://g/3," + created + ",zh,0,0,0,42,42;sig");
  };
  struct Case {
    std::string token;
    int64_t expiry;
  } cases[] = {
      {token("1700000000000"), 1'700'000'000'000 + 2'592'000'000},
      {token("soon"), 0},
      {token("-5"), 0},
      {token("0"), 0},
      {"MTIzNDU2Nzg5MDEy", 0},  // 16 characters, but only one field
      {"c2hvcnQsdG9rZW4=", 0},
      {"dG9vLHNob3J0", 0},      // 12 characters
      {"", 0},
  };
  // 30 days are 2,592,000,000 ms, so creation at 1,700,000,000,000 gives 1,702,592,000,000. A
  // creation time that is zero, negative or unreadable gives 0, as does a token that cannot be
  // parsed; IsExpiredAt then treats the account as not expired.
  for (const auto& c : cases) EXPECT_EQ(credentialExpiryOf(c.token), c.expiry) << c.token;
}

TEST(LoginMethod, LabelsOfThePlatforms) {
  const std::pair<std::string, std::string> cases[] = {
      {"wx", "微信"},        {"appwx", "微信"},   {"webgame", "微信"}, {"appqq", "QQ"},     {"qqgame", "QQ"},
      {"qqmini", "QQ"},      {"qqwanba", "QQ"},   {"webgameqq", "QQ"}, {"appdouyin", "抖音"}, {"appmobile", "手机"},
      {"pc", "pc"},          {"WebGame", "WebGame"}, {"", ""},
  };
  // A platform without a label comes back unchanged, and matching is case-sensitive: "WebGame"
  // stays as it is while "webgame" gets a label.
  for (const auto& [platform, label] : cases) EXPECT_EQ(loginMethodLabel(platform), label) << platform;
}

}  // namespace
}  // namespace vn::account
