#include "cdp/pending_replies.h"

namespace vn::cdp {

void PendingReplies::add(int64_t id, std::shared_ptr<ReplySlot> slot) {
  Shard& s = shardOf(id);
  std::lock_guard lock(s.mu);
  s.slots.emplace(id, std::move(slot));
}

std::shared_ptr<ReplySlot> PendingReplies::take(int64_t id) {
  Shard& s = shardOf(id);
  std::lock_guard lock(s.mu);
  auto it = s.slots.find(id);
  if (it == s.slots.end()) return nullptr;
  auto slot = std::move(it->second);
  s.slots.erase(it);
  return slot;
}

bool PendingReplies::remove(int64_t id) {
  Shard& s = shardOf(id);
  std::lock_guard lock(s.mu);
  return s.slots.erase(id) > 0;
}

void PendingReplies::nudgeAll() {
  for (Shard& s : shards_) {
    std::lock_guard lock(s.mu);
    for (auto& [id, slot] : s.slots) slot->nudge();
  }
}

}  // namespace vn::cdp
