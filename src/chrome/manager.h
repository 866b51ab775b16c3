#pragma once
// Launches and tracks one browser per account: finds the executable, lets every browser choose
// its own debugging port and reads it back from the browser's profile, binds every browser to
// the program's lifetime, stops browsers, owns the profile directories under the data
// directory, and cleans up browsers an earlier run left behind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "chrome/instance.h"
#include "chrome/orphan.h"

namespace vn::chrome {

// How long a launch waits for the browser to report its debugging port.
inline constexpr std::chrono::milliseconds kPortWait = std::chrono::seconds(30);

class Manager : public std::enable_shared_from_this<Manager> {
 public:
  // Use NewManager: exit watchers hold the manager weakly.
  struct Token {
   private:
    friend std::shared_ptr<Manager> NewManager(std::string dataDir, int basePort);
    Token() = default;
  };
  Manager(Token, std::string dataDir);
  // Stops every browser still tracked.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  std::string BrowserPath() const;
  std::string BrowserKind() const;
  // Switches to the installed browser of the kind; on failure nothing changes.
  Result<std::string> SetBrowserKind(std::string_view kind);
  // Windows without address bar for the next launches.
  void SetAppMode(bool on);

  // Lines of a browser's standard error that its exit (or failed launch) puts in the process
  // log; the whole tail goes to the sink, for the account's own log folder.
  static constexpr size_t kExitLogLines = 5;
  // Receives the whole kept standard error of an account's browser when it exits or fails to
  // launch, with what became of it; on the exit watcher's or the launching thread.
  using ExitOutputSink =
      std::function<void(const std::string& accountID, int pid, const std::string& outcome, const std::string& output)>;
  void SetExitOutputSink(ExitOutputSink sink);
  // How long the next launches wait for the browser's port (kPortWait unless set).
  void SetPortWait(std::chrono::milliseconds wait);

  std::string ProfileRootFor(std::string_view kind) const;
  std::string ProfilePathIn(std::string_view kind, std::string_view profileDir) const;
  // The path under the current browser kind.
  std::string ProfilePath(std::string_view profileDir) const;
  // True when the profile exists under any kind.
  bool ProfileExists(std::string_view profileDir) const;
  // The current kind's path if it exists, else the first existing one in Kinds order, else
  // the current kind's path.
  std::string ExistingProfilePath(std::string_view profileDir) const;

  // Starts a browser for the account and returns once the browser has opened its debugging
  // port: the instance's Port is the one this very browser listens on, never one another
  // program took at the same moment. Fails when the browser ends first or reports no port
  // within the port wait, and when the account is stopped meanwhile; the browser is then
  // ended. An account whose browser is alive gets that instance back.
  Result<std::shared_ptr<Instance>> Launch(const std::string& accountID, const std::string& profileDir,
                                           const std::vector<std::string>& extraArgs);
  // The account's browser while it is alive; nullptr otherwise.
  std::shared_ptr<Instance> Get(const std::string& accountID) const;
  // Hands a running browser over to another id (a capture window becomes an account's).
  bool Adopt(const std::string& fromID, const std::string& toID);
  // Every tracked browser that is alive, in no particular order.
  std::vector<std::shared_ptr<Instance>> List() const;
  // Forgets the account's browser at once and kills it; a launch of the account still
  // waiting for its port fails.
  Result<void> Stop(const std::string& accountID);
  void StopAll();

  // Removes Chrome's single-instance lock files from the profile when no live browser holds
  // them, so that a browser which died without cleaning up does not block the next launch.
  void CleanProfileLocks(std::string_view profileDir) const;

  // Deletes a profile with all its content; a missing profile is success. Refuses any
  // profile name that does not lead strictly below the kind's profile root.
  Result<void> RemoveProfileIn(std::string_view kind, std::string_view profileDir) const;
  Result<void> RemoveProfile(std::string_view profileDir) const;
  // Chrome's profile, then Edge's; stops at the first failure.
  Result<void> RemoveProfileEverywhere(std::string_view profileDir) const;

  // Finds browsers with a profile inside this data directory's profile roots that this run
  // did not launch; remembers them for the launches of their profiles.
  Result<std::vector<Orphan>> ScanOrphans();
  // Scans, kills each leftover with its whole process tree, and returns how many there were.
  Result<int> KillOrphans();

 private:
  struct Reservation {
    std::string accountID;
    std::string kind;
    std::string profileDir;
    std::shared_ptr<platform::Process> process;  // once started
    bool stopped = false;                        // Stop or StopAll came first
  };
  class ReservationGuard;

  Result<std::shared_ptr<platform::Process>> startBrowser(uint64_t reservation, const std::string& browser,
                                                          const std::string& profilePath, bool appMode,
                                                          const std::vector<std::string>& extraArgs);
  // Under the write lock: marks the launches still waiting for their ports as stopped and
  // returns their browsers, to be ended outside the lock.
  std::vector<std::shared_ptr<platform::Process>> stopLaunchesLocked(const std::string* accountID);
  void killKnownOrphansFor(std::string_view profileDir);
  void forgetOrphan(int pid);
  static void watchExit(std::weak_ptr<Manager> manager, std::shared_ptr<Instance> instance);
  static void reportExit(const Instance& instance, const ExitOutputSink& sink);
  // The process log line's standard-error part: its last lines, and where the rest went.
  static std::string loggedOutput(const std::string& accountID, int pid, const std::string& outcome,
                                  const std::string& output, const ExitOutputSink& sink);
  ExitOutputSink exitSink() const;

  const std::string dataDir_;

  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Instance>> instances_;
  std::string browser_;
  std::string browserKind_;
  bool appMode_ = false;
  ExitOutputSink exitSink_;
  std::chrono::milliseconds portWait_ = kPortWait;
  // Launches until their instance is stored: their profiles are not leftovers, and a stop of
  // their account ends them, though they do not show in instances_ yet.
  std::map<uint64_t, Reservation> launching_;
  uint64_t nextReservation_ = 0;

  std::mutex orphanMu_;
  std::unordered_map<int, Orphan> knownOrphans_;
};

// Looks for an installed browser; when none is found the manager still works, and every
// Launch reports it. basePort is ignored: it was where port searches started before browsers
// chose their own ports, and stays only until its callers drop it.
std::shared_ptr<Manager> NewManager(std::string dataDir, int basePort = 0);

}  // namespace vn::chrome
