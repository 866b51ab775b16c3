#pragma once
// The callers waiting for replies, by command id. Split into shards by id, so that many callers
// registering at once and the read loop handing out replies seldom meet on the same lock.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "cdp/reply_slot.h"

namespace vn::cdp {

class PendingReplies {
 public:
  void add(int64_t id, std::shared_ptr<ReplySlot> slot);
  // Removes and returns the slot waiting for id; nullptr when nobody waits for it (any more).
  std::shared_ptr<ReplySlot> take(int64_t id);
  // False when nobody waited for id (any more).
  bool remove(int64_t id);
  // Nudges every waiting slot.
  void nudgeAll();

 private:
  static constexpr size_t kShards = 32;
  struct alignas(64) Shard {
    std::mutex mu;
    std::unordered_map<int64_t, std::shared_ptr<ReplySlot>> slots;
  };
  Shard& shardOf(int64_t id) { return shards_[static_cast<uint64_t>(id) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace vn::cdp
