#pragma once
// CPU time of a process tree from /proc, split into the program (the desktop process and its
// web view's helper processes) and everything else it started (the accounts' browsers).
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace vn::bench {

enum class ProcessPart { Program, WebView, Browsers };

struct ProcessTimes {
  uint64_t ticks = 0;      // user + system, in clock ticks, of the process and its threads
  uint64_t startTime = 0;  // tells a reused pid from the process seen before
  ProcessPart part = ProcessPart::Program;
};

// Every process of the tree under root, by pid. The root is the program; QtWebEngineProcess
// processes are its web view; every other process is counted with the browsers.
std::map<int, ProcessTimes> sampleTree(int root);

struct PartShares {
  double program = 0;  // % of one core
  double webView = 0;
  double browsers = 0;
  int programProcesses = 0;
  int browserProcesses = 0;
};

// CPU used between two samples over `window`; a process that started in between counts from
// zero, one that ended in between is not counted.
PartShares sharesBetween(const std::map<int, ProcessTimes>& before, const std::map<int, ProcessTimes>& after,
                         std::chrono::duration<double> window);

}  // namespace vn::bench
