#pragma once
// Starting and stopping accounts, for components that decide when (capture, batch start,
// the daily scheduler, …).
#include <optional>
#include <string>

#include "base/error.h"
#include "sessions/runtime.h"

namespace vn::sessions {

// How a start opens its browser: with a window, without one, or as the account's headless
// setting says.
enum class StartMode { Visible = 0, Headless = 1, BySettings = 2 };

// Who asked for a start: the account's history tells the player why a browser opened.
enum class StartOrigin { User, Batch, Scheduler, Relogin, Capture };

const char* startOriginName(StartOrigin origin);

// Whether a start in this mode opens its browser without a window, given the account's
// headless setting.
bool startsHeadless(StartMode mode, bool headlessSetting);

class AccountRunner {
 public:
  virtual ~AccountRunner() = default;

  // Checks and registers a start and returns at once; the sequence runs on its own task. A
  // start of an account that is starting or online is a silent success.
  virtual Result<void> start(const std::string& id, StartMode mode, StartOrigin origin) = 0;
  // The user's stop: also voids a waiting re-login. Returns once the browser is stopped.
  virtual Result<void> stop(const std::string& id) = 0;
  // A record exists in state "starting" or "online".
  virtual bool running(const std::string& id) const = 0;
  // The state of the account's record; nullopt when it has none. Runners that keep no failed
  // records may leave the default, which knows only "running" and "none".
  virtual std::optional<InstanceState> stateOf(const std::string& id) const {
    return running(id) ? std::optional(InstanceState::Starting) : std::nullopt;
  }
};

}  // namespace vn::sessions
