#pragma once
// Running pages behind scripted DevTools connections: each answers the layout and screenshot
// commands the page views send, and records every command.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cdp/client.h"
#include "cdp/transport.h"
#include "sessions/page_lookup.h"
#include "support/loopback/scripted_devtools.h"

namespace vn::pageview::testing {

// A DevTools connection that stays open and silent until it is closed.
class SilentTransport : public cdp::Transport {
 public:
  Result<std::string_view> read() override {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_; });
    return fail("closed");
  }
  Result<void> write(std::span<const std::string>) override { return {}; }
  Result<void> close() override {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

class ScriptedPages : public sessions::PageLookup {
 public:
  // A running page of 1000 x 500 CSS pixels.
  testsupport::ScriptedDevtools& add(const std::string& id) {
    auto [client, devtools] = testsupport::ScriptedDevtools::connect();
    devtools->answer("Page.getLayoutMetrics",
                     {{"cssVisualViewport", {{"pageX", 0}, {"pageY", 0}, {"clientWidth", 1000}, {"clientHeight", 500}}}});
    devtools->answer("Page.captureScreenshot", {{"data", "/9j/" + id}});
    running.push_back({id, true, client});
    return *devtools;
  }

  // A running page whose connection stays open and never answers.
  void addSilent(const std::string& id) {
    running.push_back({id, true, cdp::Client::Open(std::make_unique<SilentTransport>(), "ws://test/" + id)});
  }

  sessions::PageHandles pageOf(const std::string& id) const override {
    for (const auto& p : running)
      if (p.id == id) return {p.client, nullptr};
    return {};
  }
  std::vector<sessions::RunningPage> runningPages() const override { return running; }

  std::vector<sessions::RunningPage> running;
};

// The commands of one method among those the connection saw.
inline std::vector<nlohmann::json> commandsOf(testsupport::ScriptedDevtools& devtools, const std::string& method) {
  std::vector<nlohmann::json> out;
  for (auto& c : devtools.commands())
    if (c["method"] == method) out.push_back(c);
  return out;
}

}  // namespace vn::pageview::testing
