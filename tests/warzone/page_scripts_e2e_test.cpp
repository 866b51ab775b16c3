// The scripts the coordinator evaluates in game pages, run in a real headless Chromium page:
// each answers text whatever the page holds (nothing, a throwing getter, a promise, an
// object), and values arrive in the page unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cdp/client.h"
#include "cdp/discovery.h"
#include "support/chromium/shared_chromium_test.h"
#include "warzone/devtools_page.h"

namespace vn::warzone {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOddText = R"(扫图 "north" 'x' </script><script>alert(1)</script> \ end)";

class PageScriptsE2E : public testsupport::SharedChromiumTest {
 protected:
  std::string evalText(const std::string& expression) {
    auto v = client_->EvaluateString(expression);
    return v ? *v : "error: " + v.error().message();
  }
};

TEST_F(PageScriptsE2E, EveryOperationAnswersTextWhateverThePageHolds) {
  using Op = std::function<Result<std::string>(DevToolsPage&)>;
  const Op outbox = [](DevToolsPage& p) { return p.takeOutbox(); };
  const Op scan = [](DevToolsPage& p) { return p.canScan(17); };
  const Op query = [](DevToolsPage& p) { return p.queryWindow(17, 12, 7); };
  struct Case {
    const char* name;
    const char* setup;  // runs in the page first
    Op op;
    std::string reply;
    const char* after = nullptr;  // an expression whose text must then be afterText
    std::string afterText = {};
  };
  const Case cases[] = {
      {"no outbox", "", outbox, "[]", "typeof window.__VN_WZ_HOST", "number"},
      {"outbox emptied in place", "window.__VN_WZJOB_OUT = window.kept = [{id: 'a'}, {id: 'b', k: 3}]", outbox,
       R"([{"id":"a"},{"id":"b","k":3}])", "window.kept.length + ':' + (window.kept === window.__VN_WZJOB_OUT)",
       "0:true"},
      {"outbox that throws",
       "Object.defineProperty(window, '__VN_WZJOB_OUT', {configurable: true, get() { throw new Error('boom'); }})",
       outbox, R"([{"action":"__err","why":"boom"}])"},
      {"no engine to probe", "", scan, R"({"ok":false,"why":"任务引擎未注入（重启账号或等页面加载）"})"},
      {"probe answering an object", "window.__VN_TASKS = {warzone: {canScan: (k) => ({ok: true, busy: k === 17})}}",
       scan, R"({"ok":true,"busy":true})"},
      {"probe answering a promise of text",
       "window.__VN_TASKS = {warzone: {canScan: (k) => Promise.resolve(JSON.stringify({ok: true, why: 'z' + k}))}}",
       scan, R"({"ok":true,"why":"z17"})"},
      {"probe that throws", "window.__VN_TASKS = {warzone: {canScan() { throw new Error('坏了'); }}}", scan,
       R"({"ok":false,"why":"坏了"})"},
      {"probe that throws a string", "window.__VN_TASKS = {warzone: {canScan() { throw 'plain'; }}}", scan,
       R"({"ok":false,"why":"plain"})"},
      {"no engine to query", "window.__VN_TASKS = {}", query, "E:任务引擎未注入（缺 __VN_TASKS.warzone）"},
      {"query gets its window", "window.__VN_TASKS = {warzone: {queryWindow: (q) => JSON.stringify(q)}}", query,
       R"({"k":17,"x":12,"y":7})"},
      {"query answering an object",
       "window.__VN_TASKS = {warzone: {queryWindow: (q) => ({ok: true, x: q.x, points: []})}}", query,
       R"({"ok":true,"x":12,"points":[]})"},
      {"query that rejects",
       "window.__VN_TASKS = {warzone: {queryWindow: () => Promise.reject(new Error('请求超时'))}}", query,
       "E:请求超时"},
      {"status", "", [](DevToolsPage& p) { return p.writeStatus(nlohmann::json{{"id", kOddText}}.dump()); }, "0",
       "window.__VN_WZJOB.id", kOddText},
      {"results appended", "window.__VN_WZIN = [1]",
       [](DevToolsPage& p) { return p.appendResults(nlohmann::json::array({2, {{"x", kOddText}}}).dump()); }, "0:3",
       "JSON.stringify(window.__VN_WZIN)", nlohmann::json::array({1, 2, {{"x", kOddText}}}).dump()},
      {"results that are no array", "", [](DevToolsPage& p) { return p.appendResults(R"({"a":1})"); },
       "E:payload 不是数组", "String(window.__VN_WZIN)", "undefined"},
  };
  DevToolsPage page(client_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(evalText(std::string("delete window.__VN_WZJOB_OUT; delete window.__VN_TASKS; delete window.__VN_WZIN; "
                                   "delete window.__VN_WZJOB; delete window.__VN_WZ_HOST; ") +
                       c.setup + "; 'ready'"),
              "ready");
    auto reply = c.op(page);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, c.reply);
    if (c.after) {
      EXPECT_EQ(evalText(c.after), c.afterText);
    }
  }
}

}  // namespace
}  // namespace vn::warzone
