#pragma once
// Looking at and ending processes this program did not necessarily start.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vn::platform {

struct ProcessEntry {
  int pid = 0;
  // File name of the executable ("chromium", "chrome.exe").
  std::string name;
  // The command line split into arguments, program name first. Empty when it cannot be read.
  // A process may rewrite its own argument area, so one element can hold several words.
  std::vector<std::string> args;
};

// Processes whose executable file name is one of names (case-insensitive on Windows); an
// empty list selects every process.
Result<std::vector<ProcessEntry>> listProcesses(std::span<const std::string_view> names);

// Ends a process and all its descendants, like "taskkill /T /F"; outcome ignored.
void killProcessTree(int pid);

// True while a process with this id exists on this machine.
bool processAlive(int pid);

// This machine's host name, as programs of this machine write it into their lock files.
std::string localHostName();

}  // namespace vn::platform
