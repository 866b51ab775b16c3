#pragma once
// Applies one fault to one account from outside the program: through the stand-in game's
// control API (what a real game server could do to a connection or to logins and pages), by
// signalling the account's browser process, or over the browser's own DevTools endpoint.
#include <string>

#include "base/error.h"
#include "bench/soak/fault_plan.h"
#include "support/standin_game/control_client.h"

namespace vn::bench::soak {

struct Victim {
  std::string uid;
  std::string profileDir;
  int port = 0;  // the account browser's debugging port
};

class FaultInjector {
 public:
  FaultInjector(standin::ControlClient game, std::string dataDir) : game_(std::move(game)), dataDir_(std::move(dataDir)) {}

  // Every kind but ProgramKill, which is the soak's own to run.
  Result<void> apply(FaultKind kind, const Victim& victim);

 private:
  Result<void> killBrowser(const Victim& victim);
  Result<void> crashRenderer(const Victim& victim);

  standin::ControlClient game_;
  std::string dataDir_;
};

}  // namespace vn::bench::soak
