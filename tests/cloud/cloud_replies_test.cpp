// The decoders of the cloud service's replies fed values of every wrong type and range.
#include "cloud/cloud_replies.h"

#include <gtest/gtest.h>

#include "cloud/api_error.h"

namespace vn::cloud {
namespace {

using nlohmann::json;

struct NumberCase {
  const char* text;
  int64_t want;
};

// order is an int, the times are 64-bit; anything not a whole number in range reads as 0
// (as if missing), never as a truncated or wrapped value.
TEST(CloudRepliesTest, AccountRowNumbersAreWholeAndInRangeOrZero) {
  const NumberCase orders[] = {{"7", 7},     {"\"3\"", 0},      {"1.5", 0},  {"1e19", 0},
                               {"-1", 0},    {"2147483648", 0}, {"null", 0}, {"2147483647", 2147483647}};
  for (const auto& c : orders) {
    CloudAccount a = cloudAccountFromJson(json::parse(std::string(R"({"order":)") + c.text + "}"));
    EXPECT_EQ(a.Order, c.want) << "order " << c.text;
  }
  const NumberCase times[] = {{"1767000000000", 1767000000000},
                              {"1.7e12", 1700000000000},
                              {"1.5", 0},
                              {"1e19", 0},
                              {"-1e300", 0},
                              {"18446744073709551615", 0},
                              {"\"1767000000000\"", 0},
                              {"true", 0}};
  for (const auto& c : times) {
    for (const char* key : {"tokenExpireAt", "lastLoginAt"}) {
      CloudAccount a = cloudAccountFromJson(json::parse(fmt::format(R"({{"{}":{}}})", key, c.text)));
      EXPECT_EQ(key == std::string("tokenExpireAt") ? a.TokenExpireAt : a.LastLoginAt, c.want) << key << " " << c.text;
    }
  }
  EXPECT_EQ(cloudAccountFromJson(json::array()), CloudAccount{});
}

TEST(CloudRepliesTest, UserIdsArePositiveWholeNumbersOrUnknown) {
  const NumberCase ids[] = {{"5", 5}, {"\"5\"", 0}, {"1.5", 0}, {"1e19", 0}, {"-3", 0}, {"0", 0}, {"5.0", 5}};
  for (const auto& c : ids) {
    Envelope env = decodeEnvelope(std::string(R"({"success":true,"user":{"username":"a","id":)") + c.text + "}}");
    auto user = decodeUserReply(env);
    ASSERT_TRUE(user) << c.text;
    EXPECT_EQ(user->ID, c.want) << c.text;
  }
  EXPECT_EQ(decodeUserReply(decodeEnvelope(R"({"success":true})")).error().message(), "服务端未返回数据");
  EXPECT_TRUE(decodeUserReply(decodeEnvelope(R"({"success":true,"data":[1]})")).error().message().starts_with("解析响应失败"));
}

TEST(CloudRepliesTest, EnvelopeKeepsOnlyMembersOfTheirType) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string refusal;  // empty: accepted
    std::string code = "";
  };
  const Case cases[] = {
      {"accepted", 200, R"({"success":true,"token":"t"})", ""},
      {"success a number", 200, R"({"success":1})", R"({"success":1})"},
      {"message a number falls back to the body", 400, R"({"success":false,"message":7})", R"({"success":false,"message":7})"},
      {"loggedIn a text is ignored", 400, R"({"success":false,"loggedIn":"no"})", R"({"success":false,"loggedIn":"no"})"},
      {"loggedIn false", 400, R"({"success":false,"loggedIn":false})", "未登录"},
      {"code kept", 401, R"({"success":false,"message":"m","code":"SESSION_REVOKED"})", "m", "SESSION_REVOKED"},
      {"code a number dropped", 401, R"({"success":false,"message":"m","code":5})", "m"},
      {"not JSON", 502, "  <html>bad gateway</html> ", "<html>bad gateway</html>"},
      {"empty", 503, "", "Service Unavailable"},
  };
  for (const Case& c : cases) {
    Envelope env = decodeEnvelope(c.body);
    auto refusal = envelopeRefusal(env, c.body, c.status);
    if (c.refusal.empty()) {
      EXPECT_FALSE(refusal) << c.what;
      EXPECT_EQ(env.token, "t") << c.what;
      continue;
    }
    ASSERT_TRUE(refusal) << c.what;
    EXPECT_EQ(refusal->message(), c.refusal) << c.what;
    ASSERT_TRUE(refusalOf(*refusal)) << c.what;
    EXPECT_EQ(refusalOf(*refusal)->status, c.status) << c.what;
    EXPECT_EQ(refusalOf(*refusal)->code, c.code) << c.what;
  }
}

TEST(CloudRepliesTest, PackageListNeedsSuccessTrueAndReadsSizesInRange) {
  EXPECT_FALSE(decodePackageList(200, R"({"success":1,"packages":[]})"));
  EXPECT_FALSE(decodePackageList(200, R"({"success":null})"));
  EXPECT_FALSE(decodePackageList(404, R"({"success":true,"packages":[]})"));
  const NumberCase sizes[] = {{"100", 100}, {"1e19", 0}, {"-5", 0}, {"1.5", 0}, {"\"100\"", 0}, {"1e3", 1000}};
  for (const auto& c : sizes) {
    auto list = decodePackageList(200, std::string(R"({"success":true,"packages":[{"name":"p","size":)") + c.text + "}]}");
    ASSERT_TRUE(list) << c.text;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].Size, c.want) << c.text;
  }
  auto odd = decodePackageList(200, R"({"success":true,"packages":[5,{"name":7,"url":"/p"}]})");
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->size(), 2u);
  EXPECT_EQ((*odd)[1].Name, "");
  EXPECT_EQ((*odd)[1].URL, "/p");
  EXPECT_TRUE(decodePackageList(200, R"({"success":true,"packages":"none"})")->empty());
}

}  // namespace
}  // namespace vn::cloud
