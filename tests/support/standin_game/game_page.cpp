/*
 * Drives one browser tab over DevTools by evaluating JavaScript in it. Both factories find the
 * tab's debugger address, dial it and enable the client before a GamePage exists, so the other
 * methods can use the connection straight away; open() also takes ownership of the browser
 * process. Reads go through eval, which reports failures as text, while type and click call the
 * client directly and return failures as errors.
 */
#include "support/standin_game/game_page.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "cdp/discovery.h"

namespace vn::standin {

using nlohmann::json;

namespace {

// Connects to the first tab of the browser on port; it may be listed a moment after the port
// answers.
Result<std::shared_ptr<cdp::Client>> connectFirstTab(int port) {
  std::string url;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (url.empty()) {
    auto pages = cdp::ListPages(port);
    if (pages) {
      for (const auto& p : *pages)
        if (p.Type == "page") url = p.WebSocketDebuggerURL;
    }
    if (!url.empty()) break;
    // Checked after the lookup, so at least one attempt is made. A failed listing is retried like
    // an empty one, and the last attempt decides which error the caller sees.
    if (std::chrono::steady_clock::now() >= deadline) {
      return pages ? fail(Error("no page target")) : fail(pages.error());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto client = cdp::Dial(Context::withTimeout(std::chrono::seconds(10)), url);
  if (!client) return fail(client.error());
  if (auto enabled = (*client)->Enable(); !enabled) return fail(enabled.error());
  return *client;
}

}  // namespace

Result<std::unique_ptr<GamePage>> GamePage::open() {
  auto browser = testsupport::ChromiumProcess::launch();
  if (!browser) return fail(browser.error());
  auto client = connectFirstTab((*browser)->port());
  if (!client) return fail(client.error());
  auto page = std::unique_ptr<GamePage>(new GamePage());
  // Until here the browser handle is a local, so a failed connection destroys it on return and no
  // half-built page exists.
  page->browser_ = std::move(*browser);
  page->client_ = std::move(*client);
  return page;
}

Result<std::unique_ptr<GamePage>> GamePage::attach(int port) {
  auto client = connectFirstTab(port);
  if (!client) return fail(client.error());
  auto page = std::unique_ptr<GamePage>(new GamePage());
  page->client_ = std::move(*client);
  return page;
}

std::string GamePage::eval(std::string_view expression) {
  // The text lands behind a return, so it has to be one expression, not statements. Page
  // exceptions and DevTools failures both come back with the E: prefix, which a genuine value
  // starting with E: would look like too.
  const std::string wrapped =
      "(() => { try { return (" + std::string(expression) + "); } catch (e) { return 'E:' + (e && e.message); } })()";
  auto value = client_->EvaluateString(wrapped);
  return value ? *value : "E:" + value.error().message();
}

bool GamePage::waitFor(std::string_view expression, std::string_view expected, std::chrono::milliseconds timeout,
                       std::string* last) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string value;
  for (;;) {
    // Evaluated before the deadline is looked at, so even a zero timeout checks once. An E: text
    // is simply a mismatch, which lets the poll ride out errors while the page loads.
    value = eval(expression);
    if (value == expected) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (last) *last = value;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (last) *last = value;
  return true;
}

std::string GamePage::scene() {
  auto v = eval(kSceneExpression);
  return v.starts_with("E:") ? "" : v;
}

Result<void> GamePage::type(std::string_view inputId, std::string_view text) {
  // dump() turns the id and the text into quoted JavaScript literals, so quotes or backslashes in
  // them cannot end the string early. The input event is dispatched by hand because assigning
  // value fires none.
  const std::string script = "(() => { const e = document.getElementById(" + json(std::string(inputId)).dump() +
                             "); if (!e) return 'missing'; e.focus(); e.value = " + json(std::string(text)).dump() +
                             "; e.dispatchEvent(new Event('input', {bubbles: true})); return 'ok'; })()";
  auto v = client_->EvaluateString(script);
  if (!v) return fail(v.error());
  if (*v != "ok") return failf("no element {}", inputId);
  return {};
}

Result<void> GamePage::click(std::string_view elementId) {
  const std::string script = "(() => { const e = document.getElementById(" + json(std::string(elementId)).dump() +
                             "); if (!e) return 'missing'; e.click(); return 'ok'; })()";
  auto v = client_->EvaluateString(script);
  if (!v) return fail(v.error());
  if (*v != "ok") return failf("no element {}", elementId);
  return {};
}

}  // namespace vn::standin
