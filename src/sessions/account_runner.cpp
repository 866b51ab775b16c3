#include "sessions/account_runner.h"

namespace vn::sessions {

const char* startOriginName(StartOrigin origin) {
  switch (origin) {
    case StartOrigin::User: return "user";
    case StartOrigin::Batch: return "batch";
    case StartOrigin::Scheduler: return "scheduler";
    case StartOrigin::Relogin: return "relogin";
    case StartOrigin::Capture: return "capture";
  }
  return "user";
}

bool startsHeadless(StartMode mode, bool headlessSetting) {
  return mode == StartMode::Headless || (mode == StartMode::BySettings && headlessSetting);
}

}  // namespace vn::sessions
