/*
 * Gives each start origin a fixed lower-case name; a value outside the enumerators falls back to
 * "user".
 */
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

}  // namespace vn::sessions
