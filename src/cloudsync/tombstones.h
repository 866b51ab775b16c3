#pragma once
// The game uids of accounts deleted here whose cloud copy is still to be deleted, kept in
// accsync.json ({v: 1, pending_deletes: sorted uids}) while there is at least one. A uid in
// the set is neither pulled, merged, pushed nor uploaded by a sync.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cloud/signin_files.h"

namespace vn::cloudsync {

class Tombstones {
 public:
  // desktopDir: the folder "desktop" of the data directory.
  explicit Tombstones(std::string desktopDir);

  // Reads the file; missing, unreadable or undecodable means none (the last is logged).
  void load();
  // False when the uid is empty or already present.
  bool add(const std::string& uid);
  void clear(const std::string& uid);
  bool contains(const std::string& uid) const;
  std::vector<std::string> list() const;

 private:
  // Under mu_.
  void writeLocked();

  const cloud::SignInFiles files_;
  mutable std::mutex mu_;
  std::set<std::string> uids_;
};

// The uids this machine has seen in the cloud at a sync, kept in cloudseen.json ({v: 1, uids}).
// A uid that the cloud later reports deleted was deleted on another machine; a uid never seen
// there is this machine's own, which a cloud deletion does not touch.
class SeenInCloud {
 public:
  explicit SeenInCloud(std::string desktopDir);
  void load();
  bool contains(const std::string& uid) const;
  // Both write the file when the set changed.
  void add(const std::vector<std::string>& uids);
  void remove(const std::string& uid);

 private:
  void writeLocked();

  const cloud::SignInFiles files_;
  mutable std::mutex mu_;
  std::set<std::string> uids_;
};

}  // namespace vn::cloudsync
