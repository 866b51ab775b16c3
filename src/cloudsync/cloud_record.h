#pragma once
// What this data directory knows of one cloud user's account list on one server, kept in
// cloudseen.json ({v: 2, server, user_id, uids, deleted_elsewhere, keep}):
// - uids: every uid it has seen in that list. The service says nothing of deletions, so a
//   local account whose uid was seen there and is missing now was deleted elsewhere;
// - deleted_elsewhere: such accounts, kept here and shown to the user until they choose to
//   delete them or to keep them (a short or glitched list must never delete anything);
// - keep: the ones the user chose to keep or added again here, uploaded at the next sync even
//   where the service still reports them deleted.
// Another user or server starts an empty record. A file that cannot be used is kept aside and
// its damage remembered (file_damage.h) until the user acknowledges it: until then the record
// knows nothing, and the sync uploads nothing that might have been deleted elsewhere.
#include <cstdint>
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

inline constexpr const char* kCloudRecordFile = "cloudseen.json";

class CloudRecord {
 public:
  struct Owner {
    std::string server;
    int64_t userId = 0;
    bool operator==(const Owner&) const = default;
  };

  // desktopDir: the folder "desktop" of the data directory; clock names a kept copy.
  CloudRecord(std::string desktopDir, std::shared_ptr<TimeSource> clock);

  // A file that is missing or of an unknown version is an empty record of no one; one that
  // cannot be used is that too, kept aside and remembered as damage. An earlier build's record
  // (only the uids seen) is kept for the first owner that begins.
  void load();
  // The damage the user has not acknowledged yet.
  std::optional<FileDamage> damage() const;
  // False when there was none.
  bool acknowledgeDamage();
  // A record of another owner is replaced by an empty one of this owner; true when replaced.
  // An earlier build's record becomes this owner's.
  bool beginFor(const Owner& owner);
  // The uids are in the list now (and so no longer waiting to be uploaded).
  void addSeen(const std::vector<std::string>& uids);
  bool seen(const std::string& uid) const;

  // A uid missing from the list: marked deleted elsewhere when the record has seen it or the
  // service reported it deleted, unless the user chose to keep it. True when newly marked.
  bool markIfDeletedElsewhere(const std::string& uid, bool reportedDeleted);
  bool deletedElsewhere(const std::string& uid) const;
  std::set<std::string> deletedElsewhereUIDs() const;
  // The uid is in the list again; true when it was marked.
  bool unmark(const std::string& uid);
  // The user keeps it: no longer marked nor seen, and uploaded at the next sync. False when it
  // was not marked.
  bool keep(const std::string& uid);
  // Uploaded: seen from now on, no longer waiting to be uploaded again.
  void uploaded(const std::string& uid);
  // Added (again) here: nothing of its past is kept, and it is uploaded at the next sync unless
  // the cloud has it. True when the record knew the uid before.
  bool addedHere(const std::string& uid);
  // Gone from here: nothing about the uid is kept. True when something was.
  bool forget(const std::string& uid);

 private:
  // As Tombstones::persist.
  void persist();

  const cloud::SignInFiles files_;
  const std::shared_ptr<TimeSource> clock_;
  std::mutex writeMu_;
  mutable std::mutex mu_;
  std::optional<FileDamage> damage_;
  Owner owner_;
  bool ownerless_ = false;  // seen_ came from an earlier build's record of no named owner
  std::set<std::string> seen_, deletedElsewhere_, keep_;
};

}  // namespace vn::cloudsync
