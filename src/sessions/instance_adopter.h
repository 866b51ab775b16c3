#pragma once
// Taking over a browser that is already on the game (a capture window) as an account's
// running instance.
#include <expected>
#include <memory>
#include <string>

namespace vn::cdp {
class Client;
}
namespace vn::wsmon {
class Monitor;
}

namespace vn::sessions {

struct Adoption {
  std::string accountID;
  std::string browserID;  // the browser's key in the browser manager
  int port = 0;
  std::string scene;
  std::shared_ptr<cdp::Client> client;
  std::shared_ptr<wsmon::Monitor> monitor;
};

enum class AdoptRefusal {
  AlreadyRunning,  // the account has a starting or online instance
  BrowserGone,     // the browser ended, or the account has a browser of its own
};

class InstanceAdopter {
 public:
  virtual ~InstanceAdopter() = default;
  // Makes the browser the account's running instance in one step: a start of the same account
  // either sees the new record or makes this fail. The listeners prepare the page first; then
  // the session watch is attached, the login recorded and the listeners told it is online.
  virtual std::expected<void, AdoptRefusal> adopt(const Adoption& adoption) = 0;
};

}  // namespace vn::sessions
