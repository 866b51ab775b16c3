#pragma once
// Where the running program's own file lies; the shipped assets sit beside it.
#include <filesystem>

namespace vn::inject {

// Absolute path of the program file; empty when it cannot be determined.
std::filesystem::path programPath();

// Makes programPath() answer a given path while the guard lives (tests place the "program"
// in a temporary folder). Not for concurrent use with other guards.
class ScopedProgramPathOverride {
 public:
  explicit ScopedProgramPathOverride(std::filesystem::path path);
  ~ScopedProgramPathOverride();
  ScopedProgramPathOverride(const ScopedProgramPathOverride&) = delete;
  ScopedProgramPathOverride& operator=(const ScopedProgramPathOverride&) = delete;

 private:
  std::filesystem::path previous_;
  bool hadPrevious_;
};

// The platform's answer, without any override.
std::filesystem::path osProgramPath();

}  // namespace vn::inject
