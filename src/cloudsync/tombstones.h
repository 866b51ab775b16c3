#pragma once
// The game uids of accounts deleted here whose cloud copy is still to be deleted, kept in
// accsync.json ({v: 1, pending_deletes: sorted uids}) while there is at least one. A uid in
// the set is neither pulled, merged, pushed nor uploaded by a sync.
//
// A file that cannot be read may have held uids still to be deleted; a pull could bring those
// accounts back. It is kept aside as a dated copy and the damage is remembered in the file
// ("damaged": {copy, cause}) until the user acknowledges it, across restarts, so the sync can
// hold its pulls until then.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cloud/signin_files.h"
#include "cloudsync/file_damage.h"

namespace vn::cloudsync {

class Tombstones {
 public:
  using Damage = FileDamage;

  // desktopDir: the folder "desktop" of the data directory; clock names the kept copy.
  Tombstones(std::string desktopDir, std::shared_ptr<TimeSource> clock);

  // Reads the file; missing means none. One that cannot be used counts as none, is kept
  // aside and is remembered as damage.
  void load();
  // False when the uid is empty or already present.
  bool add(const std::string& uid);
  // False when the uid was not present.
  bool clear(const std::string& uid);
  bool contains(const std::string& uid) const;
  std::vector<std::string> list() const;

  // The damage the user has not acknowledged yet.
  std::optional<Damage> damage() const;
  // False when there was none.
  bool acknowledgeDamage();

 private:
  void takeDamaged(const std::string& cause);
  // Writes the set and the damage as they are now; writers are serialised and each writes
  // what is current when its turn comes, so the file ends up holding the newest state.
  void persist();

  const cloud::SignInFiles files_;
  const std::shared_ptr<TimeSource> clock_;
  std::mutex writeMu_;
  mutable std::mutex mu_;
  std::set<std::string> uids_;
  std::optional<Damage> damage_;
};

}  // namespace vn::cloudsync
