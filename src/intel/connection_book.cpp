#include "intel/connection_book.h"

#include <utility>

namespace vn::intel {

ConnectionBook::Admission ConnectionBook::admit(const std::string& peer, Close close) {
  Admission a;
  size_t idleOfPeer = 0;
  for (const auto& [id, e] : held_) idleOfPeer += !e.busy && e.peer == peer;
  if (idleOfPeer >= limits_.idlePerPeer) {
    if (auto it = oldestIdle(&peer); it != held_.end()) {
      letGo(it);
      a.peerCrowded = true;
    }
  }
  if (held_.size() >= limits_.total) {
    auto it = oldestIdle(nullptr);
    if (it == held_.end()) return a;
    letGo(it);
    a.houseFull = true;
  }
  a.id = next_++;
  held_.emplace(*a.id, Entry{peer, std::move(close)});
  return a;
}

void ConnectionBook::setBusy(Id id, bool busy) {
  if (auto it = held_.find(id); it != held_.end()) it->second.busy = busy;
}

void ConnectionBook::proven(Id id) {
  if (auto it = held_.find(id); it != held_.end()) it->second.proven = true;
}

bool ConnectionBook::letGoOldestIdle() {
  auto it = oldestIdle(nullptr);
  if (it == held_.end()) return false;
  letGo(it);
  return true;
}

std::map<ConnectionBook::Id, ConnectionBook::Entry>::iterator ConnectionBook::oldestIdle(const std::string* peer) {
  auto firstProven = held_.end();
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    const Entry& e = it->second;
    if (e.busy || (peer && e.peer != *peer)) continue;
    if (!e.proven) return it;
    if (firstProven == held_.end()) firstProven = it;
  }
  return firstProven;
}

void ConnectionBook::letGo(std::map<Id, Entry>::iterator it) {
  // Out of the book before its close runs: closing may end the connection's coroutine, which
  // then leaves the book by itself.
  Close close = std::move(it->second.close);
  held_.erase(it);
  if (close) close();
}

}  // namespace vn::intel
