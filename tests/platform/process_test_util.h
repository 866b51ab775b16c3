#pragma once
// Helpers for tests that start and end real processes.
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vn::testing {

// One line of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
inline std::optional<std::string> procStatTail(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto paren = s.rfind(')');
  if (s.empty() || paren == std::string::npos) return std::nullopt;
  return s.substr(paren + 2);
}

// The arguments of a process, separated by spaces; "" once it is gone.
inline std::string commandLineOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// Gone, or dead and only waiting to be reaped by whoever inherited it.
inline bool processGone(int pid) {
  auto tail = procStatTail(pid);
  return !tail || (*tail)[0] == 'Z' || (*tail)[0] == 'X';
}

inline int parentOf(int pid) {
  auto tail = procStatTail(pid);
  if (!tail) return 0;
  std::istringstream in(*tail);
  char state;
  int ppid = 0;
  in >> state >> ppid;
  return ppid;
}

// The integer a helper wrote into a file, once the file exists.
inline std::optional<int> readIntFile(const std::string& path) {
  std::ifstream in(path);
  int v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

}  // namespace vn::testing
