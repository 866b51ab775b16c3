#pragma once
// The run-time record of one started account. The sessions component's map owns it; the tasks
// that run or watch the instance share it and, before changing anything, check under the
// component's lock that the map still holds this very record (identity, not equality).
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace vn::cdp {
class Client;
}
namespace vn::chrome {
class Instance;
}
namespace vn::wsmon {
class Monitor;
}

namespace vn::sessions {

enum class InstanceState {
  Stopped,   // only for a record whose online instance lost its browser or connection
  Starting,  // a start sequence is running
  Online,    // the game has left its loading scene
  Failed,    // the last start failed or timed out; err says why
};

// "stopped", "starting", "online", "failed".
std::string_view stateName(InstanceState s);

// The game's loading scene; an instance counts as online once it has left it.
inline constexpr std::string_view kLaunchScene = "Launch";

// Every field is guarded by the sessions component's lock.
struct Runtime {
  InstanceState state = InstanceState::Starting;
  int port = 0;            // the browser's debugging port; 0 until launched
  std::string scene;       // last game scene seen
  std::string err;         // last failure; cleared when the account comes online
  std::shared_ptr<cdp::Client> client;
  std::shared_ptr<wsmon::Monitor> monitor;
  // The browser this record runs in, once launched or adopted: its exit tells a crash from a
  // window the user closed.
  std::shared_ptr<chrome::Instance> browser;
  // Fired once, when a stop removes the record; the instance's tasks end on it.
  std::stop_source stopped;
  std::chrono::system_clock::time_point onlineAt{};
  bool headless = false;
  bool linkDown = false;  // no server message for too long
  bool endJudged = false; // the connection is gone and the browser's exit is being awaited
};

// A copy of what a record says, for views and for components that only look.
struct InstanceStatus {
  InstanceState state = InstanceState::Stopped;
  int port = 0;
  std::string scene;
  std::string err;
  std::chrono::system_clock::time_point onlineAt{};
  bool headless = false;
  bool linkDown = false;
  // The armed re-login's due time; the epoch when none is armed. Also set for an account
  // without a record.
  std::chrono::system_clock::time_point reloginAt{};
  bool reloginBackoff = false;  // the wait grew because another terminal keeps logging in
};

// Read under the lock that guards the record.
InstanceStatus statusOf(const Runtime& rt);

}  // namespace vn::sessions
