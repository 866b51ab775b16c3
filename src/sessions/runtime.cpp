#include "sessions/runtime.h"

namespace vn::sessions {

std::string_view stateName(InstanceState s) {
  switch (s) {
    case InstanceState::Stopped: return "stopped";
    case InstanceState::Starting: return "starting";
    case InstanceState::Online: return "online";
    case InstanceState::Failed: return "failed";
  }
  // Reached only by a value outside the enum.
  return "stopped";
}

InstanceStatus statusOf(const Runtime& rt) {
  return {.state = rt.state,
          .port = rt.port,
          .scene = rt.scene,
          .err = rt.err,
          .onlineAt = rt.onlineAt,
          .headless = rt.headless,
          .linkDown = rt.linkDown};
}

}  // namespace vn::sessions
