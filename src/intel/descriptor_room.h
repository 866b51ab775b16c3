#pragma once
// Whether the process can spare a descriptor for one more connection. Every open file, socket
// and pipe of the program comes out of one table of fixed size; the gateway keeps a reserve of
// it free for the program's own files and connections, so that a flood of loopback connections
// never makes a save of the program's data fail. Counting the open descriptors means listing a
// directory, so a count is used again for a moment, with the gateway's own connections opened
// or closed since then added to it.
#include <chrono>
#include <cstddef>
#include <optional>

namespace vn::intel {

struct DescriptorUse {
  size_t open = 0;
  size_t limit = 0;
};
// The process's open descriptors and its limit; none where the system sets no such limit.
std::optional<DescriptorUse> descriptorUse();

class DescriptorRoom {
 public:
  explicit DescriptorRoom(size_t reserve) : reserve_(reserve) {}

  // With `held` connections open now (the one just accepted among them): whether at least the
  // reserve is still free.
  bool enough(size_t held);
  size_t reserve() const { return reserve_; }

 private:
  const size_t reserve_;
  std::optional<DescriptorUse> counted_;
  size_t heldAtCount_ = 0;
  std::optional<std::chrono::steady_clock::time_point> countedAt_;
};

}  // namespace vn::intel
