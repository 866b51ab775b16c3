// The client against a real headless Chromium.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cdp/client.h"
#include "cdp/discovery.h"
#include "support/chromium/shared_chromium_test.h"

namespace vn::cdp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ChromiumClient : public testsupport::SharedChromiumTest {
 protected:
  void SetUp() override {
    SharedChromiumTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client_->Enable());
  }

  // Polls an expression until it gives the expected text (or 10 s pass).
  bool eventually(const std::string& expression, const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // An evaluation that fails counts as "not yet", since a navigation in progress can destroy
      // the context it was running in.
      auto v = client_->EvaluateString(expression);
      if (v && *v == expected) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(ChromiumClient, EvaluatesValuesAndReportsExceptions) {
  struct Case {
    std::string expression;
    bool ok;
    std::string asString;  // or the error text
    bool asBool;
  };
  // The rows fix the conversion rules: undefined and null become empty text, objects become
  // compact JSON, and promises give their settled value. An exception is reported up to the first
  // line break of its description, so "Error: first line\nsecond line" loses its second half.
  const std::vector<Case> cases = {
      {"5", true, "5", false},
      {"undefined", true, "", false},
      {"null", true, "", false},
      {"'text'", true, "text", false},
      {"1 < 2", true, "true", true},
      {"({a: [1, 'x']})", true, R"({"a":[1,"x"]})", false},
      {"Promise.resolve('later')", true, "later", false},
      {"(() => { throw new Error('first line\\nsecond line'); })()", false, "JS 异常: Error: first line", false},
      {"Promise.reject(new TypeError('rejected'))", false, "JS 异常: TypeError: rejected", false},
      // The description is "Error: " + message + stack, so the message's own break cuts it.
      {"(() => { throw new Error('\\nafter a break'); })()", false, "JS 异常: Error: ", false},
      // A thrown primitive has no description at all.
      {"(() => { throw 'plain text'; })()", false, "JS 异常: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    auto s = client_->EvaluateString(c.expression);
    // Only a real boolean true counts as true. The rows 5 and 'text' give false without an error,
    // unlike JavaScript truthiness.
    auto b = client_->EvaluateBool(c.expression);
    ASSERT_EQ(s.has_value(), c.ok) << (s ? *s : s.error().message());
    ASSERT_EQ(b.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*s, c.asString);
      EXPECT_EQ(*b, c.asBool);
    } else {
      EXPECT_EQ(s.error().message(), c.asString);
      EXPECT_EQ(b.error().message(), c.asString);
    }
  }
}

TEST_F(ChromiumClient, ConcurrentCallsEachGetTheirOwnAnswer) {
  constexpr int kCallers = 50;
  // The vector gets its full size up front and each thread writes only its own slot, so no lock is
  // needed. The threads are joined at the end of the inner block, before the results are read.
  std::vector<Result<std::string>> results(kCallers);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] { results[i] = client_->EvaluateString(std::to_string(i) + " * 2 + ''"); });
  }
  for (int i = 0; i < kCallers; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().message();
    EXPECT_EQ(*results[i], std::to_string(i * 2));
  }

  // The same from one thread, with every evaluation in flight before the first is collected.
  std::vector<PendingCall> calls;
  // These expressions stay numbers, unlike the ones above that append '', so the client does the
  // conversion: for i = 7 the value 21 arrives as "21".
  for (int i = 0; i < 200; ++i) calls.push_back(client_->EvaluateAsync(std::to_string(i) + " * 3"));
  for (int i = 0; i < 200; ++i) {
    auto r = calls[i].wait(Context::withTimeout(30s));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, std::to_string(i * 3));
  }
}

TEST_F(ChromiumClient, ScriptsForNewDocumentsRunAndEventsReachEveryHandler) {
  // The script applies to documents created from now on and not to the current one, which is why
  // the test navigates before looking for the mark.
  auto id = client_->AddScriptOnNewDocument("window.__VN_MARK = 40 + 2;");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_FALSE(id->empty());

  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> first, second;
  };
  // The handlers stay registered in the client, which outlives this function's locals, so they
  // share ownership of the lists instead of referring to the stack.
  auto seen = std::make_shared<Seen>();
  // Taking a pointer to member lets one lambda build the handler for either list.
  auto record = [seen](std::vector<std::string> Seen::*list) {
    return [seen, list](std::string_view params) {
      auto p = json::parse(params);
      {
        std::lock_guard lock(seen->mu);
        (seen.get()->*list).push_back(p["args"][0]["value"].get<std::string>());
      }
      seen->cv.notify_all();
    };
  };
  client_->On("Runtime.consoleAPICalled", record(&Seen::first));
  client_->On("Runtime.consoleAPICalled", record(&Seen::second));

  // The page may still be loading when Navigate returns, hence the polling. "fresh:42" needs both
  // the new title and the injected script's result in the same document.
  ASSERT_TRUE(client_->Navigate("data:text/html,<title>fresh</title>"));
  ASSERT_TRUE(eventually("document.title + ':' + window.__VN_MARK", "fresh:42"));

  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("line " + std::to_string(i));
  ASSERT_TRUE(client_->EvaluateString("for (let i = 0; i < 20; i++) console.log('line ' + i)"));
  std::unique_lock lock(seen->mu);
  // The evaluation's reply does not show that the handlers have run, so wait for both lists.
  // wait_for returns with the lock held again, which covers the reads below.
  ASSERT_TRUE(seen->cv.wait_for(lock, 10s, [&] { return seen->first.size() >= 20 && seen->second.size() >= 20; }));
  EXPECT_EQ(seen->first, expected);
  EXPECT_EQ(seen->second, expected);
}

TEST_F(ChromiumClient, ReplyAfterTheDeadlineIsDropped) {
  auto timedOut = client_->Evaluate(Context::withTimeout(200ms), "new Promise(r => { window.__release = r; })");
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(timedOut.error().is(ErrDeadlineExceeded));
  // Releasing the promise makes the browser answer the abandoned command now.
  EXPECT_EQ(client_->EvaluateString("window.__release('late'), 'now'").value_or("error"), "now");
  // If the abandoned command's reply were handed to whoever asks next, 'late' would turn up in one
  // of these answers.
  EXPECT_EQ(client_->EvaluateString("'after'").value_or("error"), "after");
  EXPECT_EQ(client_->EvaluateString("'and after'").value_or("error"), "and after");
}

TEST_F(ChromiumClient, CloseReleasesWaitingEvaluations) {
  // Resets the counter, because an earlier test may have used the same page.
  ASSERT_TRUE(client_->EvaluateString("window.__waiting = 0"));
  std::vector<Result<std::string>> results(3);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 3; ++i)
      callers.emplace_back([&, i] {
        // The comma expression raises the counter before yielding a promise that never settles, so
        // the counter shows how many evaluations are waiting inside the page.
        results[i] = client_->Evaluate(Context(), "window.__waiting++, new Promise(() => {})");
      });
    // Polls through the same client that has three calls blocked, and makes sure that all three
    // are in flight before the close.
    EXPECT_TRUE(eventually("String(window.__waiting)", "3"));
    // The close has to happen inside the block: the closing brace joins the callers, and their
    // promises never settle.
    EXPECT_TRUE(client_->Close());
  }
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "CDP 未连接");
  }
  EXPECT_FALSE(client_->Connected());
  auto after = client_->EvaluateString("1");
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(ErrNotConnected));
}

TEST_F(ChromiumClient, ClosingThePageEndsItsClient) {
  // The test closes a second tab, so the fixture's page survives for the other tests.
  auto created = client_->SendTimeout("Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(created) << created.error().message();
  // The ID of the new target is the same one the page listing uses, which leads to the tab's own
  // WebSocket address.
  std::string targetId = json::parse(*created)["targetId"];
  auto pages = ListPages(browser_->port());
  ASSERT_TRUE(pages);
  std::string url;
  for (const auto& p : *pages)
    if (p.ID == targetId) url = p.WebSocketDebuggerURL;
  ASSERT_FALSE(url.empty());
  auto other = Dial(Context(), url);
  ASSERT_TRUE(other) << other.error().message();

  Result<std::string> waiting;
  {
    std::jthread caller([&] { waiting = (*other)->Evaluate(Context(), "window.__waiting = 1, new Promise(() => {})"); });
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the evaluation has really started in the new tab. Closing earlier could fail the
    // call before it was waiting.
    while ((*other)->EvaluateString("String(window.__waiting)").value_or("") != "1" &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    // Sent over the first page's connection, which stays up while the tab's connection goes away
    // with the tab.
    EXPECT_TRUE(client_->SendTimeout("Target.closeTarget", {{"targetId", targetId}}));
  }
  ASSERT_FALSE(waiting);
  EXPECT_TRUE(waiting.error().is(ErrNotConnected));
  EXPECT_FALSE((*other)->Connected());
}

TEST_F(ChromiumClient, DialingAnUnknownTargetFails) {
  // The port is the live browser's, so the refusal comes from the unknown target and not from the
  // network. Only the prefix is compared, since the remainder is the handshake's own error text.
  auto unknownTarget = Dial(Context(), "ws://127.0.0.1:" + std::to_string(browser_->port()) + "/devtools/page/NOPE");
  ASSERT_FALSE(unknownTarget);
  EXPECT_TRUE(unknownTarget.error().message().starts_with("连接 CDP 失败: ")) << unknownTarget.error().message();
}

}  // namespace
}  // namespace vn::cdp
