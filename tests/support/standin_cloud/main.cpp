// vn-standin-cloud: runs the stand-in cloud service on a loopback port until interrupted, for
// demos and manual checks. Creates one user to sign in with and prints the addresses.
#include <cstdlib>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "support/loopback/listening.h"
#include "support/standin_cloud/server.h"

namespace {

void usage() { std::cerr << "usage: vn-standin-cloud [--port N] [--host ADDR] [--user NAME] [--password PW]\n"; }

}  // namespace

int main(int argc, char** argv) {
  vn::standin::CloudOptions options;
  options.port = 18090;
  std::string user = "demo", password = "demo123";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (arg == "--host" && hasValue) options.host = argv[++i];
    else if (arg == "--user" && hasValue) user = argv[++i];
    else if (arg == "--password" && hasValue) password = argv[++i];
    else {
      usage();
      return 2;
    }
  }

  vn::testsupport::StopSignals stopSignals;  // before the server's thread, which inherits the mask

  vn::standin::StandinCloud cloud;
  if (auto started = cloud.start(options); !started) {
    std::cerr << started.error().message() << "\n";
    return 1;
  }
  const int64_t id = cloud.world().addUser(user, password);
  std::cout << fmt::format("stand-in cloud listening\n  server address: {}\n  control API:    {}/control/\n"
                           "  user:           {} / {} (id {})\n",
                           cloud.origin(), cloud.origin(), user, password, id);
  std::cout.flush();

  stopSignals.wait();
  cloud.stop();
  return 0;
}
