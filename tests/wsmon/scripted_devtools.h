#pragma once
// A DevTools connection without a browser: the test pushes events into it, sees the commands
// the client wrote, and decides per method whether the browser accepts or rejects them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cdp/client.h"
#include "cdp/transport.h"

namespace vn::testing {

class ScriptedDevtools : public cdp::Transport {
 public:
  // Opens a client over a new scripted connection; the client owns it, the pointer stays
  // valid while the client lives.
  static std::pair<std::shared_ptr<cdp::Client>, ScriptedDevtools*> connect() {
    auto owned = std::make_unique<ScriptedDevtools>();
    ScriptedDevtools* peer = owned.get();
    return {cdp::Client::Open(std::move(owned), "ws://127.0.0.1:1/devtools/page/test"), peer};
  }

  // The browser answers commands of this method with an error object.
  void reject(const std::string& method, int code, const std::string& message) {
    std::lock_guard lk(mu_);
    rejections_[method] = {{"code", code}, {"message", message}};
  }

  void pushEvent(const std::string& method, const std::string& params) {
    std::lock_guard lk(mu_);
    inbox_.push_back(R"({"method":)" + nlohmann::json(method).dump() + R"(,"params":)" + params + "}");
    cv_.notify_all();
  }

  std::vector<nlohmann::json> commands() {
    std::lock_guard lk(mu_);
    return commands_;
  }

  Result<std::string_view> read() override {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_ || !inbox_.empty(); });
    if (inbox_.empty()) return fail("closed");
    current_ = std::move(inbox_.front());
    inbox_.pop_front();
    return std::string_view(current_);
  }

  Result<void> write(std::span<const std::string> texts) override {
    std::lock_guard lk(mu_);
    for (const std::string& text : texts) {
      auto command = nlohmann::json::parse(text);
      commands_.push_back(command);
      nlohmann::json reply = {{"id", command["id"]}};
      if (auto it = rejections_.find(command["method"].get<std::string>()); it != rejections_.end())
        reply["error"] = it->second;
      else
        reply["result"] = nlohmann::json::object();
      inbox_.push_back(reply.dump());
    }
    cv_.notify_all();
    return {};
  }

  Result<void> close() override {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> inbox_;
  std::string current_;
  bool closed_ = false;
  std::vector<nlohmann::json> commands_;
  std::map<std::string, nlohmann::json> rejections_;
};

// Polls until the condition holds or the deadline passes; the final verdict is returned.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vn::testing
