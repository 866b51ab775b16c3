#pragma once
// How many threads this process runs, as /proc/self/task lists them.
#include <cstddef>
#include <filesystem>

namespace vn::testsupport {

inline size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace vn::testsupport
