#pragma once
// The connections the gateway holds, and which of them it lets go when room runs out. Any
// local process can open connections without the key, so the book keeps a total and, for each
// peer address, a share of idle connections. A connection is idle while it waits for its
// request head (or trickles it in) and while it lingers after its answer; only idle ones are
// let go, oldest first, and those that have not yet shown the key before those that have (a
// page's keep-alive connection). A connection whose request is being answered is never let go,
// so the newest caller that sends its request at once is always served.
//
// Not thread-safe: the gateway's event loop is its only user.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vn::intel {

class ConnectionBook {
 public:
  struct Limits {
    size_t total = 64;
    size_t idlePerPeer = 16;
  };
  using Id = uint64_t;
  // Ends the connection (closes its socket). Called at most once, by the book.
  using Close = std::function<void()>;

  struct Admission {
    std::optional<Id> id;       // none: every connection held is busy and the total is reached
    bool peerCrowded = false;   // an idle connection of the same peer was let go
    bool houseFull = false;     // the oldest idle connection was let go to stay within the total
  };

  explicit ConnectionBook(Limits limits) : limits_(limits) {}

  // A new, idle connection from peer (its address).
  Admission admit(const std::string& peer, Close close);
  // Its request is being answered / it waits again (for the next request, or to linger).
  void busy(Id id) { setBusy(id, true); }
  void idle(Id id) { setBusy(id, false); }
  // It presented the gateway's key.
  void proven(Id id);
  // It ended by itself; unknown (already let go) ids are ignored.
  void leave(Id id) { held_.erase(id); }
  // Lets go of the oldest idle connection (to free its descriptor); false when none is idle.
  bool letGoOldestIdle();

  size_t size() const { return held_.size(); }
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string peer;
    Close close;
    bool busy = false;
    bool proven = false;
  };

  void setBusy(Id id, bool busy);
  // The oldest idle entry (of peer, when one is given), unproven ones first.
  std::map<Id, Entry>::iterator oldestIdle(const std::string* peer);
  void letGo(std::map<Id, Entry>::iterator it);

  const Limits limits_;
  std::map<Id, Entry> held_;  // by id, and ids grow with age
  Id next_ = 1;
};

}  // namespace vn::intel
