#include "support/loopback/scripted_devtools.h"

namespace vn::testsupport {

std::pair<std::shared_ptr<cdp::Client>, ScriptedDevtools*> ScriptedDevtools::connect() {
  auto owned = std::make_unique<ScriptedDevtools>();
  ScriptedDevtools* peer = owned.get();
  return {cdp::Client::Open(std::move(owned), "ws://127.0.0.1:1/devtools/page/test"), peer};
}

void ScriptedDevtools::reject(const std::string& method, int code, const std::string& message) {
  std::lock_guard lk(mu_);
  rejections_[method] = {{"code", code}, {"message", message}};
}

void ScriptedDevtools::answer(const std::string& method, nlohmann::json result) {
  std::lock_guard lk(mu_);
  answers_[method] = std::move(result);
  rejections_.erase(method);
}

void ScriptedDevtools::failWriteCalls(std::vector<bool> pattern) {
  std::lock_guard lk(mu_);
  failingWrites_ = std::move(pattern);
}

void ScriptedDevtools::pushEvent(const std::string& method, const std::string& params) {
  std::lock_guard lk(mu_);
  inbox_.push_back(R"({"method":)" + nlohmann::json(method).dump() + R"(,"params":)" + params + "}");
  cv_.notify_all();
}

std::vector<nlohmann::json> ScriptedDevtools::commands() {
  std::lock_guard lk(mu_);
  return commands_;
}

size_t ScriptedDevtools::writeCalls() {
  std::lock_guard lk(mu_);
  return writeCalls_;
}

Result<std::string_view> ScriptedDevtools::read() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_ || !inbox_.empty(); });
  // Messages queued before close() are still delivered; the error comes once the inbox is empty.
  if (inbox_.empty()) return fail("closed");
  // The returned view points into current_, so it holds only until the next read().
  current_ = std::move(inbox_.front());
  inbox_.pop_front();
  return std::string_view(current_);
}

Result<void> ScriptedDevtools::write(std::span<const std::string> texts) {
  std::lock_guard lk(mu_);
  const size_t call = writeCalls_++;
  if (call < failingWrites_.size() && failingWrites_[call]) return fail("connection reset by peer");
  for (const std::string& text : texts) {
    auto command = nlohmann::json::parse(text);
    commands_.push_back(command);
    nlohmann::json reply = {{"id", command["id"]}};
    if (auto it = rejections_.find(command["method"].get<std::string>()); it != rejections_.end())
      reply["error"] = it->second;
    else if (auto answer = answers_.find(command["method"].get<std::string>()); answer != answers_.end())
      reply["result"] = answer->second;
    else
      reply["result"] = nlohmann::json::object();
    inbox_.push_back(reply.dump());
  }
  cv_.notify_all();
  return {};
}

Result<void> ScriptedDevtools::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
  return {};
}

}  // namespace vn::testsupport
