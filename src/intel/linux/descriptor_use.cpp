#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>

#include "intel/descriptor_room.h"

namespace vn::intel {

std::optional<DescriptorUse> descriptorUse() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto limit = static_cast<size_t>(rl.rlim_cur);
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    // Not even the listing's own descriptor was left.
    if (errno == EMFILE) return DescriptorUse{limit, limit};
    return std::nullopt;
  }
  size_t open = 0;
  while (const dirent* entry = readdir(dir)) open += entry->d_name[0] != '.';
  closedir(dir);
  // The listing counted its own descriptor.
  return DescriptorUse{open > 0 ? open - 1 : 0, limit};
}

}  // namespace vn::intel
