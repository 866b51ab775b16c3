#include <fmt/format.h>

#include "platform/process.h"

namespace vn::platform {

namespace {

// The wording shells and Go programs use, so log lines read the same on every platform.
const char* signalName(int sig) {
  switch (sig) {
    case 1: return "hangup";
    case 2: return "interrupt";
    case 3: return "quit";
    case 4: return "illegal instruction";
    case 6: return "aborted";
    case 7: return "bus error";
    case 8: return "floating point exception";
    case 9: return "killed";
    case 11: return "segmentation fault";
    case 13: return "broken pipe";
    case 15: return "terminated";
    default: return nullptr;
  }
}

}  // namespace

std::string ExitStatus::describe() const {
  if (!waitError.empty()) return waitError;
  if (signal != 0) {
    if (const char* name = signalName(signal)) return fmt::format("signal: {}", name);
    return fmt::format("signal: {}", signal);
  }
  if (code == 0) return {};
  return fmt::format("exit status {}", code);
}

}  // namespace vn::platform
