// A stand-in for Chrome in manager tests. Like the real browser it takes the debugging port
// and profile from its arguments, listens on 127.0.0.1:<port> (port 0: one the system picks),
// reports the port in <profile>/DevToolsActivePort in two writes as Chrome may, and starts a
// helper process ("--type=renderer") that shares the profile argument. It also:
//   writes its arguments, NUL-separated, to <profile>/fake-args;
//   with --fake-exit=<code>: reports its port, writes "fake browser exiting" to standard
//   error and exits; with --fake-noise=<n> as well, n lines "noise <i>" come before it, as a
//   real browser's complaints about its surroundings do;
//   with --fake-fail-start=<code>: writes "fake browser cannot start" to standard error and
//   exits without listening;
//   with --fake-no-port-file: listens but never reports its port;
//   on SIGUSR1: stops listening but keeps running (a browser whose window was closed and
//   that has not finished shutting down).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

volatile sig_atomic_t listener = -1;

void closeListener(int) {
  if (listener >= 0) close(listener);
  listener = -1;
}

bool has(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

std::string valueOf(int argc, char** argv, const char* name) {
  size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0) return argv[i] + n;
  }
  return {};
}

// Chrome writes the file in place, not by renaming: a reader may see the first line alone.
void reportPort(const std::string& profile, int port) {
  std::ofstream out(profile + "/DevToolsActivePort", std::ios::binary);
  out << port << '\n' << std::flush;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  out << "/devtools/browser/0f1e2d3c-fake" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  if (!valueOf(argc, argv, "--type=").empty()) {
    while (true) pause();
  }
  std::string profile = valueOf(argc, argv, "--user-data-dir=");
  int port = std::atoi(valueOf(argc, argv, "--remote-debugging-port=").c_str());

  std::string tmp = profile + "/fake-args.tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
  }
  std::rename(tmp.c_str(), (profile + "/fake-args").c_str());

  if (std::string code = valueOf(argc, argv, "--fake-fail-start="); !code.empty()) {
    std::fprintf(stderr, "  fake browser cannot start\n\n");
    return std::atoi(code.c_str());
  }

  // The helper runs its own program before the port opens: whoever sees the port taken
  // sees a complete process tree.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  if (fork() == 0) {
    std::string dirArg = "--user-data-dir=" + profile;
    execl("/proc/self/exe", argv[0], "--type=renderer", dirArg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char byte;
  while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);

  // Like Chrome, helpers must not inherit the debugging socket.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "cannot listen on port %d\n", port);
    return 1;
  }
  listener = fd;
  signal(SIGUSR1, closeListener);
  if (!has(argc, argv, "--fake-no-port-file")) reportPort(profile, ntohs(addr.sin_port));

  if (std::string code = valueOf(argc, argv, "--fake-exit="); !code.empty()) {
    const int noise = std::atoi(valueOf(argc, argv, "--fake-noise=").c_str());
    for (int i = 1; i <= noise; ++i) std::fprintf(stderr, "noise %d\n", i);
    std::fprintf(stderr, "  fake browser exiting\n\n");
    return std::atoi(code.c_str());
  }
  while (true) pause();
}
