// Stand-in for the desktop program in the browser e2e tests: launches browsers through a
// Manager, writes their process ids to a file once their debugging ports are open, then
// waits to be killed.
//   manager_host <data-dir> <count> <ready-file>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "chrome/manager.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto manager = vn::chrome::NewManager(argv[1]);
  int count = std::stoi(argv[2]);
  std::string pids;
  for (int i = 0; i < count; ++i) {
    auto inst = manager->Launch("acc" + std::to_string(i), "Acc" + std::to_string(i), {"--headless=new", "--disable-gpu"});
    if (!inst) {
      std::fprintf(stderr, "%s\n", inst.error().message().c_str());
      return 1;
    }
    pids += std::to_string((*inst)->PID) + "\n";
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < count; ++i) {
    while (!manager->Get("acc" + std::to_string(i))) {
      if (std::chrono::steady_clock::now() > deadline) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string tmp = std::string(argv[3]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  std::fputs(pids.c_str(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), argv[3]);
  while (true) pause();
}
