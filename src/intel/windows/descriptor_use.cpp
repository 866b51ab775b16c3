#include "intel/descriptor_room.h"

namespace vn::intel {

// Sockets and files on Windows are handles without a small per-process table to run out of.
std::optional<DescriptorUse> descriptorUse() { return std::nullopt; }

}  // namespace vn::intel
