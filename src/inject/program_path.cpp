#include "inject/program_path.h"

#include <mutex>
#include <optional>

namespace vn::inject {
namespace {

std::mutex overrideMu;
std::optional<std::filesystem::path> overridePath;

}  // namespace

std::filesystem::path programPath() {
  {
    std::lock_guard lock(overrideMu);
    if (overridePath) return *overridePath;
  }
  return osProgramPath();
}

ScopedProgramPathOverride::ScopedProgramPathOverride(std::filesystem::path path) {
  std::lock_guard lock(overrideMu);
  hadPrevious_ = overridePath.has_value();
  if (hadPrevious_) previous_ = *overridePath;
  overridePath = std::move(path);
}

ScopedProgramPathOverride::~ScopedProgramPathOverride() {
  std::lock_guard lock(overrideMu);
  if (hadPrevious_) overridePath = previous_;
  else overridePath.reset();
}

}  // namespace vn::inject
