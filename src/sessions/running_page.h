#pragma once
// A running account's page as components that act on browser windows see it (window tiling):
// a record in state "starting" or "online" with a DevTools client.
#include <memory>
#include <string>

namespace vn::cdp {
class Client;
}

namespace vn::sessions {

struct RunningPage {
  std::string id;
  bool headless = false;
  std::shared_ptr<cdp::Client> client;
};

}  // namespace vn::sessions
