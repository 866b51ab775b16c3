#include "inject/program_path.h"

#include <system_error>

namespace vn::inject {

std::filesystem::path osProgramPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace vn::inject
