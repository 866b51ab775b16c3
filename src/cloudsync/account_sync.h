#pragma once
// Keeps the local accounts and the signed-in user's cloud copy in step. Accounts on both sides
// are matched by game uid: cloud-only ones are pulled, local-only ones uploaded, and for those
// on both sides the one with the later credential expiry wins. An account deleted here stays
// in the tombstones until its cloud copy is gone, so a pull never brings it back; an account
// the cloud reports deleted (on another machine) is removed here too, if this machine had seen
// it in the cloud before. Nothing else ever removes a local account: an empty or short cloud
// list, whatever the reason, only leads to uploads.
//
// A sync runs 2 seconds after the last of a burst of account changes, and when asked. One runs
// at a time (a second caller waits for the first to finish).
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/listener.h"
#include "base/clock.h"
#include "base/error.h"
#include "cloud/cloud_session.h"
#include "cloudsync/tombstones.h"

namespace vn::cloudsync {

inline constexpr std::chrono::seconds kSyncDebounce{2};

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
    // Removes a local account (its browser data stays).
    std::function<Result<void>(const std::string& id)> removeLocal;
    std::string desktopDir;  // the folder "desktop" of the data directory
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  // Reads the tombstones.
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

  // ---- AccountsListener ----
  void accountsChanged() override;
  void accountRemoved(const account::Account& account) override;

 private:
  void runScheduled();

  const Needs needs_;
  Tombstones tombstones_;
  SeenInCloud seen_;
  std::mutex syncMu_;
  std::mutex timerMu_;
  Timer timer_;
  bool stopped_ = false;  // under timerMu_
  std::mutex notifyMu_;
  std::function<void()> onAccountsChanged_;
};

}  // namespace vn::cloudsync
