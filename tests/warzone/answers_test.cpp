// Reading what pages hand over and answer: outbox requests, window answers, canScan probes,
// the status record and the literals values travel in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "warzone/answers.h"
#include "warzone/devtools_page.h"
#include "warzone/records.h"

namespace vn::warzone {
namespace {

using json = nlohmann::json;

TEST(RequestsTest, DecodeIgnoringUnknownKeysAndRefusingWrongTypes) {
  auto ok = decodeRequests(
      R"([{"id":" a ","action":"start","k":17,"gapMs":250,"windows":[{"x":1,"y":2},{"x":-3}],"extra":{"z":1}},)"
      R"({"action":"__err","why":"boom"},null])");
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].id, " a ");
  EXPECT_EQ((*ok)[0].k, 17);
  EXPECT_EQ((*ok)[0].gapMs, 250);
  EXPECT_EQ((*ok)[0].windows, (std::vector<Window>{{1, 2}, {-3, 0}}));
  EXPECT_EQ((*ok)[1].why, "boom");
  EXPECT_EQ((*ok)[1].id, "");
  EXPECT_EQ((*ok)[2].action, "");

  for (const char* bad : {R"({"id":"a"})", R"([{"id":5}])", R"([{"k":"17"}])", R"([{"k":1.5}])",
                          R"([{"windows":{"x":1}}])", R"([{"windows":[{"x":"1"}]}])", R"([1])", "not json", "",
                          R"([{"k":18446744073709551615}])", R"([{"gapMs":9223372036854775808}])",
                          R"([{"windows":[{"x":1e30,"y":0}]}])", R"([{"windows":[{"x":0,"y":-1e19}]}])"}) {
    EXPECT_FALSE(decodeRequests(bad)) << bad;
  }
}

TEST(WindowAnswerTest, FailureReasonsInTheirOrder) {
  const std::string longText = "<html>" + std::string(130, 'x');
  struct Case {
    const char* evalErr;
    std::string raw;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"操作超时", R"({"ok":true,"points":[]})", "操作超时"},
      {"", "E:游戏未连接", "游戏未连接"},
      {"", "  E:  spaced \n", "  spaced"},
      {"", "E:", ""},
      {"", longText, "引擎回包不是 JSON: " + longText.substr(0, 120) + "…"},
      {"", " 42 ", "引擎回包不是 JSON:  42 "},
      {"", R"({"ok":"yes","points":[]})", R"(引擎回包不是 JSON: {"ok":"yes","points":[]})"},
      {"", R"({"ok":false,"err":"地图忙"})", "地图忙"},
      {"", R"({"ok":false})", "引擎返回失败"},
      {"", R"({"ok":true})", "引擎回包没有 pointList"},
      {"", R"({"ok":true,"points":null})", "引擎回包没有 pointList"},
      {"", R"({"ok":true,"points":{"a":1}})", "引擎回包没有 pointList"},
      {"", R"( {"ok":true,"k":17,"x":1,"y":2,"points":[],"more":"kept"} )", std::nullopt},
      // Missing and null members take the zero value; numbers must be whole and within range.
      {"", R"({"ok":null,"err":null,"points":[]})", "引擎返回失败"},
      {"", R"({"ok":true,"k":null,"x":null,"points":[]})", std::nullopt},
      {"", R"({"ok":true,"k":18446744073709551615,"points":[]})",
       R"(引擎回包不是 JSON: {"ok":true,"k":18446744073709551615,"points":[]})"},
      {"", R"({"ok":true,"x":1.5,"points":[]})", R"(引擎回包不是 JSON: {"ok":true,"x":1.5,"points":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowFailure(c.evalErr, c.raw), c.reason) << c.raw;
}

TEST(ScanProbeTest, ObjectsAndTextsAreAcceptedAndRefusalsExplained) {
  struct Case {
    Result<std::string> reply;
    bool ok, busy;
    std::string why;
  };
  const std::string garbage(121, 'g');
  const Case cases[] = {
      {std::string(R"({"ok":true,"busy":false,"why":""})"), true, false, ""},
      {std::string(R"({"busy":true,"ok":true})"), true, true, ""},
      {std::string(R"({"ok":false,"busy":true,"why":"战区号无效"})"), false, false, "战区号无效"},
      {fail("CDP 未连接"), false, false, "evaluate 失败: CDP 未连接"},
      {garbage, false, false, "回包认不出: " + garbage.substr(0, 120) + "…"},
      {std::string(R"({"ok":1})"), false, false, R"(回包认不出: {"ok":1})"},
      {std::string(R"({"ok":null,"busy":null,"why":null})"), false, false, ""},
      {std::string(R"({"ok":true,"busy":null})"), true, false, ""},
  };
  for (const auto& c : cases) {
    const ScanProbe probe = readScanProbe(c.reply);
    EXPECT_EQ(std::tie(probe.ok, probe.busy, probe.why), std::tie(c.ok, c.busy, c.why));
  }
}

TEST(CutCharsTest, CountsCharactersNotBytes) {
  EXPECT_EQ(cutChars("战区搜索", 2), "战区…");
  EXPECT_EQ(cutChars("战区", 2), "战区");
  EXPECT_EQ(cutChars("", 0), "");
}

TEST(StatusTest, KeysInOrderWithEmptyNamesAndWhyLeftOut) {
  Status s{.id = "j", .phase = "running", .done = 3, .total = 9, .engines = 2, .names = {"a", "b"}, .at = 5};
  EXPECT_EQ(s.toJson(), R"({"id":"j","phase":"running","done":3,"total":9,"engines":2,"names":["a","b"],"at":5})");
  s.names.clear();
  s.why = "正在分配引擎…";
  EXPECT_EQ(s.toJson(), R"({"id":"j","phase":"running","done":3,"total":9,"engines":2,"why":"正在分配引擎…","at":5})");
}

TEST(ScriptLiteralTest, AnyTextSurvivesAsOneStringToken) {
  for (std::string text : {std::string(R"(a "quoted" </script><script>alert(1)</script> \ back)"),
                           std::string("line\nbreak\u2028sep\u2029end"), std::string("'single' `tick` ${x}")}) {
    const std::string literal = jsStringLiteral(text);
    EXPECT_EQ(literal.find('<'), std::string::npos) << literal;
    EXPECT_EQ(literal.find("\u2028"), std::string::npos);
    EXPECT_EQ(json::parse(literal).get<std::string>(), text);
  }
  EXPECT_EQ(evaluatedText(R"("a\"b")"), "a\"b");
  EXPECT_EQ(evaluatedText(" {\"ok\":true} "), "{\"ok\":true}");
  EXPECT_EQ(evaluatedText("12"), "12");
}

}  // namespace
}  // namespace vn::warzone
