#pragma once
// The identity component: gives every visible account window the account's own taskbar
// identity and its avatar as icon. It hears the sessions component announce each browser
// launched with a window, builds (or finds in the cache) the account's icon and looks for the
// browser's window for up to 120 seconds, until the account's browser ends. Everything ends in
// a line of the account's log, but a search that a stop ended; a failure leaves the window as
// the browser made it.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "accounts/account_lookup.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/error.h"
#include "identity/icon_cache.h"
#include "sessions/listener.h"

namespace vn::identity {

class WindowIdentity final : public sessions::SessionListener, public std::enable_shared_from_this<WindowIdentity> {
 public:
  // (pid, application id, icon file) → dressed / no window yet / why no window can be dressed
  // (see ApplyWindowIdentity).
  using ApplyToWindow = std::function<Result<bool>(int pid, const std::string& appId, const std::string& icoPath)>;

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
  // SessionListener: a capture window, which has a window, became the account's instance.
  void captureAdopted(const std::string& id) override;
  // SessionListener: the account's instance or browser ended: its search ends, and there is no
  // window to dress again.
  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;
  void browserEnded(const std::string& id) override;
  // SessionListener: every browser is gone, so every search running now ends.
  void allStopped() override;

  // Dresses the account's browser window again, with the icon its current avatar gives (after
  // the avatar changed). Returns at once; the search runs on a task of its own. Nothing happens
  // for an unknown account, or one whose browser has no window (headless, stopped).
  void reapply(const std::string& accountId);

  // The search and dressing itself, on the caller's thread, for an account whose browser has
  // (or is about to have) a window: pid of the launched browser, or 0 to ask for the account's
  // browser on each attempt. A new window is waited for up to 120 s, or until the account's
  // browser ends.
  void applyNow(const std::string& accountId, int pid);

 private:
  // Whether the launched browser a search is for still runs; empty when the search asks for the
  // account's browser each time.
  using BrowserRuns = std::function<bool()>;

  // From now on the account's browser has a window (a new one: earlier searches end); the
  // token ends the searches for it.
  std::stop_token windowShows(const std::string& id, bool newWindow);
  // The token of an account whose browser has a window, none for any other.
  std::optional<std::stop_token> windowOf(const std::string& id);
  // The account's browser ended: its searches end. With `of`, only when that token is the
  // account's current one (a newer launch keeps its own).
  void windowGone(const std::string& id, const std::stop_token* of = nullptr);
  void search(const std::string& accountId, int pid, const std::stop_token& ended, const BrowserRuns& browserRuns);

  const Needs needs_;
  const IconCache icons_;
  std::mutex mu_;
  // Accounts whose browser has a window, each with the source that ends its searches.
  std::unordered_map<std::string, std::stop_source> windowed_;  // guarded by mu_
};

}  // namespace vn::identity
