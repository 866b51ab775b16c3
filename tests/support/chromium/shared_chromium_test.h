#pragma once
// A test suite whose tests share one Chromium, started before the suite's first test and
// killed after its last; each test gets its own DevTools client on the browser's first page.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "cdp/client.h"
#include "cdp/discovery.h"
#include "support/chromium/chromium_process.h"

namespace vn::testsupport {

class SharedChromiumTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto launched = ChromiumProcess::launch();
    ASSERT_TRUE(launched) << launched.error().message();
    browser_ = std::move(*launched);
  }
  static void TearDownTestSuite() { browser_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(browser_);
    ASSERT_TRUE(cdp::WaitForPort(browser_->port(), std::chrono::seconds(30)));
    const std::string url = firstPageURL();
    ASSERT_FALSE(url.empty());
    auto dialled = cdp::Dial(vn::Context(), url);
    ASSERT_TRUE(dialled) << dialled.error().message();
    client_ = *dialled;
  }

  static std::string firstPageURL() {
    auto pages = cdp::ListPages(browser_->port());
    if (!pages) return {};
    for (const auto& p : *pages)
      if (p.Type == "page") return p.WebSocketDebuggerURL;
    return {};
  }

  static inline std::unique_ptr<ChromiumProcess> browser_;
  std::shared_ptr<cdp::Client> client_;
};

}  // namespace vn::testsupport
