#include "intel/descriptor_room.h"

namespace vn::intel {

namespace {
// Long enough that a flood does not turn into a directory listing per connection, short enough
// that the program's own use cannot grow by much in between.
constexpr auto kCountFor = std::chrono::milliseconds(100);
}  // namespace

bool DescriptorRoom::enough(size_t held) {
  const auto now = std::chrono::steady_clock::now();
  if (!countedAt_ || now - *countedAt_ >= kCountFor) {
    counted_ = descriptorUse();
    heldAtCount_ = held;
    countedAt_ = now;
  }
  if (!counted_) return true;
  const auto open = static_cast<long long>(counted_->open) + static_cast<long long>(held) -
                    static_cast<long long>(heldAtCount_);
  return open + static_cast<long long>(reserve_) <= static_cast<long long>(counted_->limit);
}

}  // namespace vn::intel
