#pragma once
// Profile refresh: once an account is online (a start reached the game, or a capture window
// was adopted), reads the character's name, server, avatar and credential from its page and
// writes back what changed. A newer credential extends the account's expiry, so accounts that
// are started regularly never need capturing again. A refresh reads the page up to 20 times,
// 3 seconds apart (each reading on a task of its own, the pause a timer of the clock, so no
// task waits in between), and ends early, silently, when the instance stops.
//
// Listens to the sessions component; writes through the accounts component, whose listeners
// (the views, a cloud sync) hear the change.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "refresh/icon_refresher.h"
#include "refresh/profile_change.h"
#include "refresh/profile_page.h"
#include "sessions/listener.h"

namespace vn::refresh {

// A page needs a moment after the game scene shows before the player data arrives.
inline constexpr int kCollectAttempts = 20;
inline constexpr auto kCollectRetryEvery = std::chrono::seconds(3);

class Refresh final : public sessions::SessionListener, public std::enable_shared_from_this<Refresh> {
 public:
  struct Needs {
    std::shared_ptr<const accounts::AccountLookup> accounts;
    std::shared_ptr<accounts::AccountRecords> records;
    std::shared_ptr<accounts::TaskLogs> logs;
    std::shared_ptr<TimeSource> clock = vn::clock();
    // Null: nobody shows account icons, avatars are only stored.
    std::shared_ptr<IconRefresher> icons;
  };

  explicit Refresh(Needs needs);
  Refresh(const Refresh&) = delete;
  Refresh& operator=(const Refresh&) = delete;

  // ---- Sessions' announcements ----
  // Starts a refresh of the account on a task of its own (ending one still running for it).
  void cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>& client) override;
  // The instance ended: its refresh ends without a word.
  void browserEnded(const std::string& id) override;
  void allStopped() override;

  // Refreshes the account from the page: the first reading now on a task of its own, the rest
  // after the clock's pauses. Ends silently once `stopped` fires or the page is gone; `done`
  // runs when it has ended in any way.
  void refreshProfile(const std::string& id, std::shared_ptr<ProfilePage> page, std::stop_token stopped = {},
                      std::function<void()> done = {});

 private:
  struct Run;
  void attempt(const std::shared_ptr<Run>& run);
  void write(const std::string& id, const inject::CollectResult& seen);
  void logChange(const std::string& id, const account::Account& before, const ProfileChange& change);

  const Needs needs_;
  std::mutex mu_;
  std::unordered_map<std::string, std::stop_source> running_;  // by account id
};

}  // namespace vn::refresh
