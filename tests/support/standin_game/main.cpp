// vn-standin-game: runs the stand-in game on a loopback port until interrupted, for demos and
// manual checks. Prints its addresses and a ready-made token.
#include <cstdlib>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "support/loopback/listening.h"
#include "support/standin_game/server.h"

namespace {

void usage() {
  std::cerr << "usage: vn-standin-game [--port N] [--host ADDR] [--uid UID] [--platform P] [--server SID]\n";
}

}  // namespace

int main(int argc, char** argv) {
  vn::standin::ServerOptions options;
  options.port = 18080;
  std::string uid = "10001", platform = "webgame", serverId = "1";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (arg == "--host" && hasValue) options.host = argv[++i];
    else if (arg == "--uid" && hasValue) uid = argv[++i];
    else if (arg == "--platform" && hasValue) platform = argv[++i];
    else if (arg == "--server" && hasValue) serverId = argv[++i];
    else {
      usage();
      return 2;
    }
  }

  vn::testsupport::StopSignals stopSignals;  // before the server's thread, which inherits the mask

  vn::standin::StandinGame game;
  if (auto started = game.start(options); !started) {
    std::cerr << started.error().message() << "\n";
    return 1;
  }
  auto token = game.control().token(uid, platform, serverId);
  std::cout << fmt::format("stand-in game listening\n  entry page:  {}\n  control API: {}/control/\n  game socket: {}\n",
                           game.entryUrl(), game.origin(), game.wsUrl(serverId));
  if (token) std::cout << fmt::format("  token of uid {} ({}, server {}):\n{}\n", uid, platform, serverId, *token);
  std::cout.flush();

  stopSignals.wait();
  game.stop();
  return 0;
}
