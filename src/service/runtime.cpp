/*
 * Maps instance states to the words used in the JSON rows; an unlisted value reads as "stopped".
 */
#include "service/runtime.h"

namespace vn::service {

std::string_view stateName(InstanceState s) {
  switch (s) {
    case InstanceState::Stopped: return "stopped";
    case InstanceState::Starting: return "starting";
    case InstanceState::Online: return "online";
    case InstanceState::Failed: return "failed";
  }
  return "stopped";
}

}  // namespace vn::service
