#pragma once
// Keeps the local accounts and the signed-in user's cloud copy in step. Accounts on both sides
// are matched by game uid: cloud-only ones are pulled, local-only ones uploaded, and for those
// on both sides the one with the later credential expiry wins. An account deleted here stays
// in the tombstones until its cloud copy is gone, so a pull never brings it back.
//
// An account deleted on another machine is recognised by what this data directory saw: its
// uid was in the user's cloud list before and is missing now (a deleted list, where a service
// sends one, only adds to that). It is neither uploaded again nor removed: it is marked, the
// user sees the mark on its card and chooses to delete it here or to keep it and upload it
// again. Nothing but the user's choice removes a local account: an empty or short cloud list,
// whatever the reason, at most marks accounts.
//
// While the tombstone file's damage is not acknowledged by the user, nothing is pulled: the
// lost tombstones may have named any cloud-only account. Likewise, while the cloud record's
// damage is not acknowledged, nothing is uploaded: any local-only account may have been one
// deleted elsewhere.
//
// A sync runs 2 seconds after the last of a burst of account changes, and when asked. One runs
// at a time (a second caller waits for the first to finish).
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/listener.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/notice.h"
#include "cloud/cloud_session.h"
#include "cloudsync/cloud_record.h"
#include "cloudsync/tombstones.h"

namespace vn::cloudsync {

inline constexpr std::chrono::seconds kSyncDebounce{2};
inline constexpr const char* kTombstonesUnreadableNotice = "accsync-unreadable";
inline constexpr const char* kCloudRecordUnreadableNotice = "cloudseen-unreadable";

struct SyncResult {
  bool ok = false;  // false: not signed in
  int pulled = 0, merged = 0, pushed = 0, deleted = 0, failed = 0;

  // {ok: false, reason: "未登录"} or {ok: true, pulled, merged, pushed, deleted, failed}.
  nlohmann::ordered_json toJson() const;
  bool any() const { return pulled + merged + pushed + deleted + failed > 0; }
};

class AccountSync final : public accounts::AccountsListener, public std::enable_shared_from_this<AccountSync> {
 public:
  struct Needs {
    std::shared_ptr<cloud::SignedInAccounts> cloud;
    std::shared_ptr<accounts::AccountLookup> accounts;
    std::shared_ptr<accounts::AccountRecords> records;
    // Removes a local account, with deleteProfile its browser data too.
    std::function<Result<void>(const std::string& id, bool deleteProfile)> removeLocal;
    std::string desktopDir;  // the folder "desktop" of the data directory
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  // Reads the tombstones and the cloud record.
  explicit AccountSync(Needs needs);
  ~AccountSync() override;

  // The page's notifier for a local list that a sync changed.
  void SetOnAccountsChanged(std::function<void()> notify);

  // Asks for a sync kSyncDebounce from now; a later request replaces a pending one.
  void ScheduleAccountSync();
  Result<SyncResult> SyncAccounts();
  // Cancels a pending sync; later requests are ignored.
  void Stop();

  // The account was deleted here: its cloud copy is deleted at the next sync.
  void markAccountDeleted(const std::string& uid);
  bool inTombstones(const std::string& uid) const { return tombstones_.contains(uid); }
  std::vector<std::string> tombstoneList() const { return tombstones_.list(); }

  // ---- Accounts deleted on another machine ----
  std::set<std::string> deletedElsewhereUIDs() const { return record_.deletedElsewhereUIDs(); }
  // The user's choices for a marked account: delete it here (no cloud deletion is asked for,
  // see accountRemoving), or keep it and upload it again at the next sync.
  Result<void> RemoveDeletedElsewhere(const std::string& id, bool deleteProfile);
  Result<void> KeepDeletedElsewhere(const std::string& id);

  // ---- Damaged sync files ----
  // What the user must know: a notice of kind kTombstonesUnreadableNotice and one of kind
  // kCloudRecordUnreadableNotice while that file's damage is not acknowledged.
  std::vector<Notice> notices() const;
  // The user has seen the notice of that kind: what it held back resumes.
  Result<void> AcknowledgeNotice(const std::string& kind);

  // ---- AccountsListener ----
  void accountsChanged() override;
  // The tombstone is written here, before the account leaves the store, so a sync running
  // meanwhile never finds the account gone without its tombstone. An account marked deleted
  // elsewhere gets none.
  void accountRemoving(const account::Account& account) override;
  // Added again (or captured, imported): no tombstone, mark or record of it stays.
  void accountAdded(const account::Account& account) override;

 private:
  void runScheduled();
  void notifyAccountsChanged();
  // The marked account of that id, or why there is none.
  Result<account::Account> markedAccount(const std::string& id) const;

  const Needs needs_;
  Tombstones tombstones_;
  CloudRecord record_;
  std::mutex syncMu_;
  std::mutex timerMu_;
  Timer timer_;
  bool stopped_ = false;  // under timerMu_
  std::mutex notifyMu_;
  std::function<void()> onAccountsChanged_;
};

}  // namespace vn::cloudsync
