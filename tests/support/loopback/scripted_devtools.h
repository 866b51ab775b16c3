#pragma once
// A DevTools connection without a browser or a socket, behind the client's transport: the
// test pushes events into it, sees the commands the client wrote, and decides per method
// whether the browser accepts or rejects them, or which writes fail as on a reset connection.
// Accepted commands are answered at once, with the result set for their method or an empty one.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cdp/client.h"
#include "cdp/transport.h"

namespace vn::testsupport {

class ScriptedDevtools : public cdp::Transport {
 public:
  // Opens a client over a new scripted connection; the client owns it, the pointer stays
  // valid while the client lives.
  static std::pair<std::shared_ptr<cdp::Client>, ScriptedDevtools*> connect();

  // The browser answers commands of this method with an error object.
  void reject(const std::string& method, int code, const std::string& message);
  // The browser answers commands of this method with this result (and no longer rejects them).
  void answer(const std::string& method, nlohmann::json result);
  // The write calls whose position (from 0) is true here fail; later ones succeed.
  void failWriteCalls(std::vector<bool> pattern);
  void pushEvent(const std::string& method, const std::string& params);

  // Every command the client wrote, in order.
  std::vector<nlohmann::json> commands();
  // How often the client called write(), failed calls included.
  size_t writeCalls();

  Result<std::string_view> read() override;
  Result<void> write(std::span<const std::string> texts) override;
  Result<void> close() override;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> inbox_;
  std::string current_;
  bool closed_ = false;
  std::vector<nlohmann::json> commands_;
  std::map<std::string, nlohmann::json> rejections_;
  std::map<std::string, nlohmann::json> answers_;
  std::vector<bool> failingWrites_;
  size_t writeCalls_ = 0;
};

}  // namespace vn::testsupport
