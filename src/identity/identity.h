#pragma once
// The identity component: gives every visible account window the account's own taskbar
// identity and its avatar as icon. It hears the sessions component announce each browser
// launched with a window, builds (or finds in the cache) the account's icon and looks for the
// browser's window for up to 120 seconds. Everything ends in a line of the account's log; a
// failure leaves the window as the browser made it.
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "identity/icon_cache.h"
#include "sessions/listener.h"

namespace vn::identity {

class WindowIdentity final : public sessions::SessionListener, public std::enable_shared_from_this<WindowIdentity> {
 public:
  // (pid, application id, icon file) → whether the window was found and dressed.
  using ApplyToWindow = std::function<bool(int pid, const std::string& appId, const std::string& icoPath)>;

  struct Needs {
    std::shared_ptr<const accounts::AccountLookup> accounts;
    std::shared_ptr<accounts::TaskLogs> logs;
    // The process id of the account's live browser, 0 when none runs.
    std::function<int(const std::string& id)> browserPid;
    std::string dataDir;
    std::shared_ptr<TimeSource> clock = vn::clock();
    IconCache::Download download;  // default: downloadAvatar
    ApplyToWindow apply;           // default: ApplyWindowIdentity
  };

  explicit WindowIdentity(Needs needs);

  // SessionListener: a visible start launched the account's browser.
  void windowBrowserLaunched(const std::string& id, const std::shared_ptr<chrome::Instance>& instance) override;
  // SessionListener: every browser is gone, so every search running now ends.
  void allStopped() override;

  // Dresses the account's running browser window again, with the icon its current avatar gives
  // (after the avatar changed). Returns at once; the work runs on a task of its own. Nothing
  // happens for an unknown account, or one without a window now (headless, stopped).
  void reapply(const std::string& accountId);

  // The search and dressing itself, on the caller's thread: pid of the launched browser, or 0
  // to ask for the account's browser on each attempt; a new window is waited for up to 120 s.
  enum class Search { UntilTheWindowShows, OnceIfRunning };
  void applyNow(const std::string& accountId, int pid, Search search = Search::UntilTheWindowShows);

 private:
  std::stop_token currentSearches();

  const Needs needs_;
  const IconCache icons_;
  std::mutex mu_;
  std::stop_source searches_;  // guarded by mu_; replaced when the searches are ended
};

}  // namespace vn::identity
