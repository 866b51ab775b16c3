/*
 * Feeds literal evaluation replies to the decoder and checks the raw JSON value or the error
 * message that comes out. A reply with exception details is an error even when it also holds a
 * result. The value stays JSON text at this stage, and two further helpers then read that text as
 * a string or as a bool.
 */
#include "cdp/evaluate_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::cdp {
namespace {

struct EvalCase {
  std::string reply;
  bool ok;
  std::string text;  // the raw value, or the error message
};

TEST(EvaluateResult, ValueOrFirstLineOfTheException) {
  // Values keep their source spelling, such as the space in [1, 2], and undefined gives an empty
  // text. For an exception, its description is preferred over the details' own text, which serves
  // when the exception is null or absent. The message is cut at the first newline, but a
  // description that starts with a newline is kept whole, and an exception without a description
  // leaves the bare prefix.
  const std::vector<EvalCase> cases = {
      {R"({"result":{"type":"number","value":5,"description":"5"}})", true, "5"},
      {R"({"result":{"type":"undefined"}})", true, ""},
      {R"({"result":{"type":"object","subtype":"null","value":null}})", true, "null"},
      {R"({"result":{"type":"string","value":"a\nb"}})", true, R"("a\nb")"},
      {R"({"result":{"type":"object","value":{"k":[1, 2]}},"exceptionDetails":null})", true, R"({"k":[1, 2]})"},
      {R"({"result":{"type":"object","subtype":"error"},"exceptionDetails":{"exceptionId":1,"text":"Uncaught",
          "exception":{"type":"object","className":"Error","description":"Error: boom\n    at <anonymous>:1:7"}}})",
       false, "JS 异常: Error: boom"},
      {R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"\nError: boom\n    at x"}}})",
       false, "JS 异常: \nError: boom\n    at x"},
      {R"({"result":{},"exceptionDetails":{"text":"Uncaught SyntaxError: Unexpected token\nsecond"}})", false,
       "JS 异常: Uncaught SyntaxError: Unexpected token"},
      {R"j({"result":{},"exceptionDetails":{"text":"Uncaught (in promise)","exception":null}})j", false,
       "JS 异常: Uncaught (in promise)"},
      {R"({"result":{"type":"string"},"exceptionDetails":{"text":"Uncaught","exception":{"type":"string","value":"x"}}})",
       false, "JS 异常: "},
      {R"({"result":{"type":"number","value":1},"exceptionDetails":{"text":"one line"}})", false, "JS 异常: one line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = decodeEvaluateResult(c.reply);
    // This has to stop the test on a mismatch, since the next line reads the value or the error
    // according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error().message());
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.text);
  }
}

TEST(EvaluateResult, UndecodableRepliesAreErrors) {
  // Besides text that is not JSON, these hold known members of the wrong type: a numeric type, an
  // array as result, and a number as text or description.
  for (std::string_view reply : {"", "not json", R"({"result":{"type":5}})", R"({"result":[]})",
                                  R"({"exceptionDetails":{"text":1}})", R"({"exceptionDetails":{"exception":{"description":2}}})"}) {
    auto r = decodeEvaluateResult(reply);
    ASSERT_FALSE(r) << reply;
    EXPECT_TRUE(r.error().message().starts_with("无法解析执行结果")) << r.error().message();
  }
}

TEST(EvaluateResult, StringAndBoolReadings) {
  struct Reading {
    std::string value;
    std::string asString;
    bool asBool;
  };
  // A JSON string loses its quotes and escapes, null and undefined become empty, and other values
  // keep their raw text. The bool is true for the bare literal alone, so "true" in quotes reads as
  // false.
  const std::vector<Reading> readings = {
      {R"("abc")", "abc", false},
      {R"("a\"b")", "a\"b", false},
      {"5", "5", false},
      {"", "", false},  // undefined
      {"null", "", false},
      {"true", "true", true},
      {"false", "false", false},
      {R"("true")", "true", false},
      {R"({"a":1})", R"({"a":1})", false},
  };
  for (const auto& r : readings) {
    EXPECT_EQ(evaluatedString(r.value), r.asString) << r.value;
    EXPECT_EQ(evaluatedBool(r.value), r.asBool) << r.value;
  }
}

}  // namespace
}  // namespace vn::cdp
