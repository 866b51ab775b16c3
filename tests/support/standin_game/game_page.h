#pragma once
// A headless Chromium of its own (fresh profile) with its page connected over DevTools, for
// tests that drive the stand-in game's page the way the program or a person would.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cdp/client.h"
#include "support/chromium/chromium_process.h"

namespace vn::standin {

class GamePage {
 public:
  // The engine's current scene name, "" before there is one.
  static constexpr std::string_view kSceneExpression =
      "(window.cc && cc.director.getScene() && cc.director.getScene().name) || ''";

  static Result<std::unique_ptr<GamePage>> open();
  // The first tab of a browser that runs already (e.g. one the program launched), driven
  // over a connection of the test's own; the browser stays as it is.
  static Result<std::unique_ptr<GamePage>> attach(int port);

  cdp::Client& client() { return *client_; }
  std::shared_ptr<cdp::Client> sharedClient() { return client_; }

  // EvaluateString, with exceptions inside the expression turned into "E:<message>".
  std::string eval(std::string_view expression);
  // Polls the expression until it gives expected; false (and the last value) after the timeout.
  bool waitFor(std::string_view expression, std::string_view expected,
               std::chrono::milliseconds timeout = std::chrono::seconds(20), std::string* last = nullptr);
  // The value of kSceneExpression.
  std::string scene();
  // Sets an input's value and clicks a button as a person would (by element id).
  Result<void> type(std::string_view inputId, std::string_view text);
  Result<void> click(std::string_view elementId);

 private:
  std::unique_ptr<testsupport::ChromiumProcess> browser_;
  std::shared_ptr<cdp::Client> client_;
};

}  // namespace vn::standin
