#pragma once
// How components that talk to accounts' pages find them, without reaching into the sessions
// component: the handles are copied under its lock, and every page call happens afterwards.
#include <memory>
#include <string>
#include <vector>

#include "sessions/running_page.h"

namespace vn::cdp {
class Client;
}
namespace vn::wsmon {
class Monitor;
}

namespace vn::sessions {

// What a run-time record holds of its page; either may be null (no record, not yet connected,
// not yet watched).
struct PageHandles {
  std::shared_ptr<cdp::Client> client;
  std::shared_ptr<wsmon::Monitor> monitor;
};

class PageLookup {
 public:
  virtual ~PageLookup() = default;
  // The account's record's handles, whatever its state.
  virtual PageHandles pageOf(const std::string& id) const = 0;
  // Records in state "starting" or "online" that have a DevTools client, in no order.
  virtual std::vector<RunningPage> runningPages() const = 0;
};

}  // namespace vn::sessions
