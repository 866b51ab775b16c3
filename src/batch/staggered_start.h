#pragma once
// Starting a list of accounts one after another, for components that decide which accounts
// start together (the daily scheduler).
#include <string>
#include <vector>

#include "sessions/account_runner.h"

namespace vn::batch {

class StaggeredStart {
 public:
  virtual ~StaggeredStart() = default;

  // Starts the ids in the given order on a task of its own and returns at once.
  virtual void startStaggered(std::vector<std::string> ids, sessions::StartMode mode, sessions::StartOrigin origin) = 0;
};

}  // namespace vn::batch
