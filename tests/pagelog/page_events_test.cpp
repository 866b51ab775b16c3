/*
 * Feeds raw event parameters to the two parsers, one for binding calls and one for console
 * messages, and compares the task-log line they extract. Both give an empty string for input to be
 * ignored, malformed JSON included, so a caller needs no separate error path.
 */
#include "pagelog/page_events.h"

#include <gtest/gtest.h>

namespace vn::pagelog {
namespace {

// The prefix counts with its trailing blank and at the very start of the payload: "[VN-TASK]no
// blank" and "hello [VN-TASK] " are both ignored. The payload must be a string, and the order of
// the keys does not matter.
TEST(PageEvents, BindingCallsOfTheTaskLogWithThePrefixAreTaken) {
  struct Case {
    const char* params;
    const char* line;  // expected result; "" = ignored
  };
  const Case cases[] = {
      {R"({"name":"__vnTaskLog","payload":"[VN-TASK] 收集完成 3 次","executionContextId":2})", "[VN-TASK] 收集完成 3 次"},
      {R"({"payload":"[VN-TASK] [DUEL-ARMY] {\"a\":1}","name":"__vnTaskLog"})", "[VN-TASK] [DUEL-ARMY] {\"a\":1}"},
      {R"({"name":"__vnTaskLog","payload":"[VN-TASK]no blank"})", ""},
      {R"({"name":"__vnTaskLog","payload":"hello [VN-TASK] "})", ""},
      {R"({"name":"otherBinding","payload":"[VN-TASK] x"})", ""},
      {R"({"name":"__vnTaskLog","payload":{"text":"[VN-TASK] x"}})", ""},
      {R"({"name":"__vnTaskLog"})", ""},
      {R"({"name":"__vnTaskLog","payload":"[VN-TASK] x")", ""},
      {R"(["__vnTaskLog","[VN-TASK] x"])", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parseBindingEvent(c.params), c.line) << c.params;
}

// The first argument decides alone: a number followed by a prefixed string is ignored, and
// arguments after a taken string are left out of the line.
TEST(PageEvents, ConsoleMessagesWhoseFirstArgumentIsAPrefixedStringAreTaken) {
  struct Case {
    const char* params;
    const char* line;
  };
  const Case cases[] = {
      {R"({"type":"log","args":[{"type":"string","value":"[VN-TASK] 出征 \"A\""}],"executionContextId":1})",
       "[VN-TASK] 出征 \"A\""},
      {R"({"type":"log","args":[{"type":"string","value":"[VN-TASK] a"},{"type":"object","objectId":"1"}]})",
       "[VN-TASK] a"},
      {R"({"type":"log","args":[{"type":"string","value":"plain page output"}]})", ""},
      {R"({"type":"log","args":[{"type":"object","value":{"msg":"[VN-TASK] a"}}]})", ""},
      {R"({"type":"log","args":[{"type":"number","value":5},{"type":"string","value":"[VN-TASK] a"}]})", ""},
      {R"({"type":"log","args":[{"type":"string"}]})", ""},
      {R"({"type":"log","args":[{"type":"string","value":5}]})", ""},
      {R"({"type":"log","args":[]})", ""},
      {R"({"type":"log"})", ""},
      {R"({"type":"log","args":["[VN-TASK] a"]})", ""},
      {"not json", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parseConsoleEvent(c.params), c.line) << c.params;
}

}  // namespace
}  // namespace vn::pagelog
