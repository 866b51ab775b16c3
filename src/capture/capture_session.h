#pragma once
// One capture run: the capture browser, the DevTools connection to its page, and what the
// capture loop, a recapture and FinishCapture found out. Shared by the caller of
// StartCapture, the capture loop task and later bridge calls.
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "inject/collect_script.h"

namespace vn {
class TimeSource;
}

namespace vn::cdp {
class Client;
}
namespace vn::platform {
class Process;
}

namespace vn::capture {

class CaptureSession {
 public:
  // The fields that change; guarded by the session's own lock.
  struct State {
    std::shared_ptr<cdp::Client> client;  // null once CloseClient ran, or after adoption took it
    bool Done = false;                    // the loop has ended, or a recapture succeeded
    bool Saved = false;                   // FinishCapture stored this capture's account
    std::optional<inject::CollectResult> Result;  // the latest complete collect result
    std::string Err;                      // the time-out message
  };

  CaptureSession(std::string id, int port, std::string kind, std::string profileDir,
                 std::shared_ptr<platform::Process> browser, std::shared_ptr<cdp::Client> client);

  const std::string ID;          // "capture-<ms>": the capture browser's key in the browser manager
  const int Port;                // the capture browser's debugging port
  const std::string Kind;        // browser kind as launched
  const std::string ProfileDir;  // "_capture-<ms>" in the profile root of Kind
  const std::shared_ptr<platform::Process> Browser;

  // Ends the capture loop; any number of times, from any task.
  void stop() { cancel_.request_stop(); }
  std::stop_token cancelled() const { return cancel_.get_token(); }

  // Takes the client out under the lock and closes it outside.
  void CloseClient();

  // The capture loop: collects every 3 seconds until a complete result, stop(), a lost or
  // taken client, Done (a recapture succeeded) or, after 10 minutes, the time-out message.
  // Done is set on every way out. Runs on a task of its own.
  void loop(TimeSource& clock);

  // Runs f(State&) under the session's lock; f must not block.
  template <class F>
  decltype(auto) withState(F&& f) {
    std::lock_guard lk(mu_);
    return f(state_);
  }
  State snapshot() {
    std::lock_guard lk(mu_);
    return state_;
  }

 private:
  std::stop_source cancel_;
  std::mutex mu_;
  State state_;
};

}  // namespace vn::capture
