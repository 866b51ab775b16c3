#pragma once
// The running accounts: one run-time record per started account, the start sequence, stops,
// the session watch (kick-outs, bans, maintenance), the link watch, and re-login. Every
// operation may be called from any thread.
//
// Locking: mu_ guards runtimes_ and every field of every Runtime. It is held for map and
// field work only, never while launching, killing, evaluating in a page or writing files.
// The accounts component and the browser manager guard themselves and are called outside mu_.
#include <chrono>
#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/listener.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/listeners.h"
#include "cdp/discovery.h"
#include "sessions/account_runner.h"
#include "sessions/account_services.h"
#include "sessions/close_kind.h"
#include "sessions/instance_adopter.h"
#include "sessions/listener.h"
#include "sessions/page_lookup.h"
#include "sessions/relogin_armer.h"
#include "sessions/relogin_policy.h"
#include "sessions/running_page.h"
#include "sessions/runtime.h"
#include "sessions/session_classify.h"

namespace vn::chrome {
class Manager;
}
namespace vn::wsmon {
class Monitor;
}

namespace vn::sessions {

class LinkWatch;

inline constexpr std::string_view kRendererCrashReason = "渲染进程崩溃";
inline constexpr std::string_view kGameLinkDroppedReason = "游戏连接断开";

class Sessions final : public AccountRunner,
                       public InstanceAdopter,
                       public PageLookup,
                       public ReloginArmer,
                       public accounts::AccountsListener,
                       public std::enable_shared_from_this<Sessions> {
 public:
  using Needs = AccountServices;

  // Starts the link watch.
  static std::shared_ptr<Sessions> Open(Needs needs);
  explicit Sessions(Needs needs);
  ~Sessions() override;
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  void addListener(const std::shared_ptr<SessionListener>& listener) { listeners_.add(listener); }
  void removeListener(const std::shared_ptr<SessionListener>& listener) { listeners_.remove(listener); }

  // ---- Starting and stopping ----
  Result<void> StartAccount(const std::string& id) { return start(id, StartMode::Visible, StartOrigin::User); }
  // Headless when mode is exactly "headless", else with a window.
  Result<void> StartAccountMode(const std::string& id, const std::string& mode);
  Result<void> StopAccount(const std::string& id) { return stop(id); }
  // Stops every account, browsers in the accounts' display order; `why` is the user's "stop
  // all" or the program's exit.
  void StopAll(CloseKind why = CloseKind::UserStop);

  // AccountRunner
  Result<void> start(const std::string& id, StartMode mode, StartOrigin origin) override;
  Result<void> stop(const std::string& id) override;
  bool running(const std::string& id) const override;
  std::optional<InstanceState> stateOf(const std::string& id) const override;

  // Every stop path: with `expected`, stops only while the map still holds that very record.
  // The account's browser is stopped in any case (also when there was no record).
  Result<void> stopRecord(const std::string& id, const std::shared_ptr<Runtime>& expected);

  // ---- What runs ----
  // Marks online records whose browser or DevTools connection is gone as "stopped", keeping
  // the record (and the reason in err) so the views show why. A record whose browser process
  // still runs is judged on a task once the process has ended, or given up on.
  void reconcile();
  std::unordered_map<std::string, InstanceStatus> statuses() const;
  // PageLookup
  PageHandles pageOf(const std::string& id) const override;
  std::vector<RunningPage> runningPages() const override;

  // InstanceAdopter
  std::expected<void, AdoptRefusal> adopt(const Adoption& adoption) override;

  // ---- Accounts' announcements ----
  void accountRemoving(const account::Account& account) override;
  void settingsSaved(const std::string& id, const accounts::Settings& settings) override;

  // ---- The watches and re-login (the component's own machinery, open to its tests) ----
  // Ends an instance the system gave up on (login time-out): record "failed", browser stopped,
  // listeners told, re-login consulted.
  void closeFailedInstance(const std::string& id, const std::shared_ptr<Runtime>& rt, const std::string& scene,
                           const std::string& reason);
  // Subscribes the session watch of one record to its frame monitor.
  void watchSession(const std::string& id, const std::shared_ptr<Runtime>& rt,
                    const std::shared_ptr<wsmon::Monitor>& monitor);
  // Subscribes the record to what the browser says at once about its page: a crashed
  // renderer, a dropped game connection.
  void watchPageFaults(const std::string& id, const std::shared_ptr<Runtime>& rt,
                       const std::shared_ptr<cdp::Client>& client, const std::shared_ptr<wsmon::Monitor>& monitor);
  // One pass of the link watch at the given time.
  void linkTick(std::chrono::system_clock::time_point now);
  // Link watch passes completed so far.
  uint64_t linkTicks() const;
  // Arms the account's re-login timer when its settings and the close it follows ask for one
  // (relogin_policy.h); `since` is when the close was decided. The close is the one last
  // announced for the account; without one it counts as the game server's verdict.
  void maybeScheduleRelogin(const std::string& id, const std::string& why, std::chrono::system_clock::time_point since,
                            bool headless);
  // ReloginArmer
  void armReloginAt(const std::string& id, std::chrono::system_clock::time_point at, bool headless,
                    const std::string& why) override;
  void cancelRelogin(const std::string& id) override;
  void cancelAllRelogins();
  // Tells the listeners that the system closed an instance by itself.
  void notifyClosedBySystem(const std::string& id, const std::string& reason);

  // Moments of a start sequence, for observers that time it or need to hold it between steps.
  enum class StartStep { Requested, Launching, PortReady, Navigating };
  using StartObserver = std::function<void(const std::string& id, StartStep step)>;
  void SetStartObserver(StartObserver observer);

  // The injection assets a start needs can be loaded.
  Result<void> checkAssets() const;
  const std::string& dataDir() const { return needs_.dataDir; }
  TimeSource& timeSource() { return *needs_.clock; }

 private:
  friend class StartRun;
  friend class SessionsTestAccess;

  void startAsync(account::Account acc, std::shared_ptr<Runtime> rt, StartMode mode);
  void releaseLaunchedBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                              const std::shared_ptr<chrome::Instance>& launched);
  void observeStart(const std::string& id, StartStep step);
  void tripSession(const std::string& id, const std::shared_ptr<Runtime>& rt, const sessionEvent& event,
                   CloseKind kind);
  Result<void> removeAndStop(const std::string& id, const std::shared_ptr<Runtime>& expected,
                             std::optional<CloseKind> announce);
  void announceClosed(const std::string& id, CloseKind kind, const std::string& reason);
  void announceClosed(const std::string& id, const CloseFacts& facts);
  struct ArmedRelogin {
    std::chrono::system_clock::time_point at;
    ReloginBasis basis;
  };
  // Arms the account's re-login in place of the one before; `line` is its account log line
  // (tag "重登"), none when empty.
  void armRelogin(const std::string& id, ArmedRelogin armed, bool headless, const std::string& why,
                  const std::string& line);
  void fireRelogin(const std::string& id, uint64_t my, bool headless);
  // Re-login bookkeeping of the account's life: a user's start, the game reached.
  void noteStart(const std::string& id, StartOrigin origin);
  void noteOnline(const std::string& id);
  std::unordered_map<std::string, ArmedRelogin> armedRelogins() const;
  // The browser-gone close (browser_end.cpp).
  void watchBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                    const std::shared_ptr<chrome::Instance>& browser);
  void closeEndedBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                         const std::optional<platform::ExitStatus>& exit);
  void closeGoneRecord(const std::string& id, const std::shared_ptr<Runtime>& rt, const std::string& reason,
                       const std::optional<platform::ExitStatus>& exit);
  void startLinkWatch();
  void announceBrowserEnded(const std::string& id);
  void announceOnline(const std::string& id, const std::shared_ptr<cdp::Client>& client);

  const Needs needs_;
  const accounts::AccountLookup& accounts_;
  accounts::TaskLogs& logs_;
  chrome::Manager& browsers_;
  Listeners<SessionListener> listeners_;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Runtime>> runtimes_;

  std::mutex startObserverMu_;
  StartObserver startObserver_;
  // What re-login keeps of one account.
  struct ReloginBook {
    uint64_t gen = 0;  // a timer fires only while it is still the current generation
    ReloginHistory history;
    std::optional<CloseFacts> lastClose;  // announced, not yet planned for
    std::optional<ArmedRelogin> armed;
  };
  mutable std::mutex reloginMu_;
  std::unordered_map<std::string, ReloginBook> relogin_;  // entries are never removed
  // Last: its loop stops before the members it reaches go away.
  std::unique_ptr<LinkWatch> linkWatch_;
};

}  // namespace vn::sessions
