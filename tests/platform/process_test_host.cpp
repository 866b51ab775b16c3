// Stand-in for the desktop program in process tests: starts a long-running child bound to
// its own lifetime, writes the child's id to a file, then waits to be killed.
//   process_test_host <pid-file>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto child = vn::platform::Process::start({.executable = "sleep", .args = {"1000"}, .dieWithProgram = true});
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().message().c_str());
    return 1;
  }
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%d\n", (*child)->pid());
  std::fclose(f);
  std::rename(tmp.c_str(), argv[1]);
  while (true) pause();
}
