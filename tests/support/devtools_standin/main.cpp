// Serves a DevtoolsStandin until it gets SIGTERM or SIGINT:
//   devtools_standin [--targets N] [--rate FRAMES_PER_SECOND] [--scene TEXT]
// Prints "port <port>" once it listens.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/devtools_standin/devtools_standin.h"
#include "support/loopback/listening.h"

int main(int argc, char** argv) {
  vn::testsupport::DevtoolsStandin::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--targets") options.targets = std::stoi(argv[i + 1]);
    else if (a == "--rate") options.framesPerSecond = std::stod(argv[i + 1]);
    else if (a == "--scene") options.scene = argv[i + 1];
  }
  vn::testsupport::StopSignals stop;  // before the server's thread, which inherits the mask
  vn::testsupport::DevtoolsStandin standin(options);
  std::printf("port %d\n", standin.port());
  std::fflush(stdout);
  stop.wait();
  return 0;
}
