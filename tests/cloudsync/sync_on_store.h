#pragma once
// The sync as the program wires it to a data directory's account store: the store is both the
// accounts it reads and the records it changes, removals go through the store, and the sync
// listens to the store's changes.
#include <filesystem>
#include <memory>

#include "accounts/accounts.h"
#include "base/clock.h"
#include "cloudsync/account_sync.h"

namespace vn::cloudsync {

inline std::shared_ptr<AccountSync> openSyncOn(const std::shared_ptr<accounts::Accounts>& store,
                                               std::shared_ptr<cloud::SignedInAccounts> cloud,
                                               const std::filesystem::path& desktopDir,
                                               std::shared_ptr<TimeSource> clock) {
  auto sync = std::make_shared<AccountSync>(AccountSync::Needs{
      .cloud = std::move(cloud),
      .accounts = store,
      .records = store,
      .removeLocal = [store](const std::string& id, bool deleteProfile) { return store->Remove(id, deleteProfile); },
      .desktopDir = desktopDir.string(),
      .clock = std::move(clock)});
  store->addListener(sync);
  return sync;
}

}  // namespace vn::cloudsync
