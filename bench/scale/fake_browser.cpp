// A browser for the scale benchmark that costs next to nothing: it serves one DevTools page
// target from an in-process stand-in endpoint (tests/support/devtools_standin) whose game has
// left its loading scene ("MainScene") and whose page receives game frames at
// VN_SCALE_FPS per second (default 10) once the controller enables the Network domain.
// Like Chromium launched with --remote-debugging-port=0 it reports its port in
// <user-data-dir>/DevToolsActivePort, and it runs until it is killed. SIGUSR1 drops every
// DevTools connection without a close, as a link that breaks, and the endpoint keeps serving.
// Two threads: the endpoint's loop and this one, asleep in sigwait.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/devtools_standin/devtools_standin.h"

namespace {

std::string valueOf(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name.data(), name.size()) == 0) return argv[i] + name.size();
  }
  return {};
}

double framesPerSecond() {
  const char* text = std::getenv("VN_SCALE_FPS");
  if (!text || !*text) return 10;
  return std::strtod(text, nullptr);
}

// Written aside and renamed into place: the manager polls the file and must never read half
// of it.
bool reportPort(const std::string& profile, int port) {
  const std::string file = profile + "/DevToolsActivePort";
  const std::string aside = file + ".tmp";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << port << '\n' << fmt::format("/devtools/browser/scale-{}", port);
    if (!out.flush()) return false;
  }
  return std::rename(aside.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string profile = valueOf(argc, argv, "--user-data-dir=");
  if (profile.empty()) {
    std::fprintf(stderr, "scale_fake_browser: --user-data-dir= is missing\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  sigaddset(&stop, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the endpoint's thread inherits the mask

  vn::testsupport::DevtoolsStandin endpoint({.targets = 1, .framesPerSecond = framesPerSecond(), .scene = "MainScene"});
  if (!reportPort(profile, endpoint.port())) {
    std::fprintf(stderr, "scale_fake_browser: cannot write %s/DevToolsActivePort\n", profile.c_str());
    return 1;
  }
  for (int signal = 0; sigwait(&stop, &signal) == 0 && signal == SIGUSR1;) endpoint.dropAll();
  return 0;
}
