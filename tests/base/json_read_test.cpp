#include "base/json_read.h"

#include <gtest/gtest.h>

namespace vn::jsonread {
namespace {

using nlohmann::json;

struct IntegerCase {
  const char* text;
  int64_t min, max;
  std::optional<int64_t> want;
  const char* refusal;  // the error for want == nullopt
};

TEST(JsonReadTest, IntegersAreWholeAndInRangeOrRefusedInWords) {
  const IntegerCase cases[] = {
      {"42", kInt64Min, kInt64Max, 42, nullptr},
      {"-7", -10, 10, -7, nullptr},
      {"1e3", kInt64Min, kInt64Max, 1000, nullptr},
      {"3.0", 0, 5, 3, nullptr},
      {"1.5", kInt64Min, kInt64Max, std::nullopt, "n 应为整数"},
      {"\"5\"", kInt64Min, kInt64Max, std::nullopt, "n 应为整数"},
      {"true", kInt64Min, kInt64Max, std::nullopt, "n 应为整数"},
      {"null", kInt64Min, kInt64Max, std::nullopt, "n 应为整数"},
      {"1e19", kInt64Min, kInt64Max, std::nullopt, "n 超出整数范围"},
      {"18446744073709551615", kInt64Min, kInt64Max, std::nullopt, "n 超出整数范围"},
      {"-1e300", kInt64Min, kInt64Max, std::nullopt, "n 超出整数范围"},
      {"9223372036854775807", kInt64Min, kInt64Max, kInt64Max, nullptr},
      {"-9223372036854775808", kInt64Min, kInt64Max, kInt64Min, nullptr},
      {"1e30", kIntMin, kIntMax, std::nullopt, "n 应为 -2147483648 到 2147483647 之间的整数"},
      {"-9007199254740991", kIntMin, kIntMax, std::nullopt, "n 应为 -2147483648 到 2147483647 之间的整数"},
      {"-1", 0, kInt64Max, std::nullopt, "n 应为不小于 0 的整数"},
      {"11", kInt64Min, 10, std::nullopt, "n 应为不大于 10 的整数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const json v = json::parse(c.text);
    EXPECT_EQ(integerIn(v, c.min, c.max), c.want);
    auto r = integer(v, "n", c.min, c.max);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.refusal);
    }
  }
}

TEST(JsonReadTest, MemberReadersFallBackOnAnyOtherShape) {
  const json obj = json::parse(R"({"s":"x","n":5,"b":true,"big":1e19,"f":1.5,"wrongS":1,"wrongB":1})");
  EXPECT_EQ(textOr(obj, "s"), "x");
  EXPECT_EQ(textOr(obj, "wrongS", "d"), "d");
  EXPECT_EQ(textOr(obj, "missing", "d"), "d");
  EXPECT_TRUE(flagOr(obj, "b", false));
  EXPECT_FALSE(flagOr(obj, "wrongB", false));
  EXPECT_EQ(integerOr(obj, "n", -1), 5);
  EXPECT_EQ(integerOr(obj, "big", -1), -1);
  EXPECT_EQ(integerOr(obj, "f", -1), -1);
  EXPECT_EQ(integerOr(obj, "n", -1, 0, 4), -1);
  for (const char* notObject : {"[1,2]", "\"s\"", "3", "null"}) {
    SCOPED_TRACE(notObject);
    const json v = json::parse(notObject);
    EXPECT_EQ(member(v, "s"), nullptr);
    EXPECT_EQ(textOr(v, "s", "d"), "d");
    EXPECT_EQ(integerOr(v, "n", 9), 9);
  }
}

TEST(JsonReadTest, ParseAnswersNulloptForGarbage) {
  EXPECT_FALSE(parse("{").has_value());
  EXPECT_FALSE(parse("").has_value());
  EXPECT_FALSE(parse("\xff").has_value());
  auto ok = parse<nlohmann::ordered_json>(R"({"b":1,"a":2})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->dump(), R"({"b":1,"a":2})");
}

}  // namespace
}  // namespace vn::jsonread
