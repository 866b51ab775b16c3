/*
 * Exercises a JSON scanner that works on text without building a tree: validity, walking the
 * members of an object, and reading a single raw value as an integer, string or bool. Validity is
 * cross-checked against nlohmann::json, so a wrong expectation in the table fails as well. Members
 * come out as slices of the source, quotes and escapes included, which is why keys are compared
 * through a helper and values go through typed readers.
 */
#include "cdp/raw_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vn::cdp {
namespace {

struct ValidityCase {
  std::string text;
  bool valid;
};

// Gives depth opening brackets, with as many closing ones if asked: nested(2, true) is "[[]]".
std::string nested(int depth, bool closed) {
  std::string s(depth, '[');
  if (closed) s += std::string(depth, ']');
  return s;
}

TEST(RawJson, AcceptsExactlyTheJsonGrammar) {
  // The invalid half covers structure, number syntax, literals, escapes and raw UTF-8. Surrogates
  // must come as a high and low pair when escaped, and may not be encoded directly as UTF-8.
  const std::vector<ValidityCase> cases = {
      {"{}", true},
      {"[]", true},
      {" \t\r\n{ \"a\" : [1, -0.5e+3, 2E-2, true, false, null, \"x\"] } \n", true},
      {"0", true},
      {"-0", true},
      {"\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\\\\\"\"", true},
      {"\"中文 ü 😀\"", true},
      {"{\"a\":{\"b\":{\"c\":[{},[],\"}\",\"]\"]}}}", true},
      {nested(300, true), true},  // deeper than the inline nesting stack
      {"", false},
      {"   ", false},
      {"{", false},
      {"{\"a\"}", false},
      {"{\"a\":}", false},
      {"{\"a\":1,}", false},
      {"{a:1}", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"[1]]", false},
      {"{\"a\":1}}", false},
      {"{} {}", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"1e", false},
      {"+1", false},
      {"tru", false},
      {"nulll", false},
      {"NaN", false},
      {"'a'", false},
      {"\"abc", false},
      {"\"\\x\"", false},
      {"\"\\u12\"", false},
      {"\"\\ud800\"", false},         // high surrogate alone
      {"\"\\udc00\"", false},         // low surrogate alone
      {"\"\\ud800\\u0041\"", false},  // high surrogate followed by a non-surrogate
      {"\"a\x01b\"", false},          // raw control character
      {"\"\xff\"", false},
      {"\"\xc0\x80\"", false},          // overlong encoding
      {"\"\xed\xa0\x80\"", false},      // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false},  // beyond U+10FFFF
      {"\"\xe4\xb8\"", false},          // truncated sequence
      {nested(300, false), false},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because the nested cases run to 600.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(rawjson::isValid(c.text), c.valid);
    // The reference parser agrees on every case.
    EXPECT_EQ(nlohmann::json::accept(c.text), c.valid);
  }
}

TEST(RawJson, MembersComeOutInOrderAsRawSlices) {
  const std::string text = R"( { "a" : [1, 2] , "b":{"c":"}"}, "\u0064" :"x"  } )";
  std::vector<std::pair<std::string, std::string>> members;
  ASSERT_TRUE(rawjson::forEachMember(text, [&](std::string_view key, std::string_view value) {
    members.emplace_back(key, value);
    return true;
  }));
  // The first value keeps its inner space but not the blanks around it, and the brace inside the
  // string "}" does not end the object.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {R"("a")", "[1, 2]"}, {R"("b")", R"({"c":"}"})"}, {R"("\u0064")", R"("x")"}};
  EXPECT_EQ(members, expected);
  EXPECT_TRUE(rawjson::keyIs(members[2].first, "d"));
  EXPECT_FALSE(rawjson::keyIs(members[0].first, "b"));

  int visited = 0;
  // The callback returns true after the first member and false after the second, which stops the
  // walk with the third unvisited and makes the whole call return false.
  EXPECT_FALSE(rawjson::forEachMember(text, [&](std::string_view, std::string_view) { return ++visited < 2; }));
  EXPECT_EQ(visited, 2);
  // Text after the object, a trailing comma, an array at the top, and a missing comma between
  // members.
  for (std::string_view bad : {R"({"a":1} x)", R"({"a":1,})", "[1]", R"({"a":1 "b":2})"})
    EXPECT_FALSE(rawjson::forEachMember(bad, [](std::string_view, std::string_view) { return true; })) << bad;
}

TEST(RawJson, TypedReadings) {
  // Both ends of int64 are accepted and the next number beyond either is refused, not wrapped. A
  // fraction or an exponent is refused even where the value is whole, as in 1.0.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> ints = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"01", std::nullopt},
      {"\"1\"", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, expected] : ints) EXPECT_EQ(rawjson::asInt64(raw), expected) << raw;

  EXPECT_EQ(rawjson::asString(R"("a\u00e9\ud83d\ude00\n\"")"), std::optional<std::string>("a\xc3\xa9\xf0\x9f\x98\x80\n\""));
  EXPECT_EQ(rawjson::asString(R"("plain")"), std::optional<std::string>("plain"));
  // The slice must be exactly one string, so even a blank after the closing quote is refused.
  for (std::string_view notString : {"5", "null", R"("open)", R"("a" )", ""})
    EXPECT_EQ(rawjson::asString(notString), std::nullopt) << notString;

  EXPECT_EQ(rawjson::asBool("true"), std::optional<bool>(true));
  EXPECT_EQ(rawjson::asBool("false"), std::optional<bool>(false));
  EXPECT_EQ(rawjson::asBool("\"true\""), std::nullopt);
}

}  // namespace
}  // namespace vn::cdp
