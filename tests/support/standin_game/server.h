#pragma once
// The stand-in game: one loopback HTTP port serving the game page (/webgame/...), the game's
// WebSocket server (/ws/<serverId>) and a JSON control API (/control/...) for tests and demos.
// Runs on its own I/O thread from start() until stop() or destruction.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "support/standin_game/control_client.h"

namespace vn::standin {

struct GameServer;

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
};

class StandinGame {
 public:
  StandinGame();
  ~StandinGame();
  StandinGame(const StandinGame&) = delete;
  StandinGame& operator=(const StandinGame&) = delete;

  Result<void> start(const ServerOptions& options = {});
  void stop();

  uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The game entry page with the query the program navigates to.
  std::string entryUrl() const;
  // The WebSocket address tokens of that server carry.
  std::string wsUrl(std::string_view serverId = "1") const;
  ControlClient control() const;

 private:
  std::unique_ptr<GameServer> impl_;
};

}  // namespace vn::standin
