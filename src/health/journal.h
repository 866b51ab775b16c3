#pragma once
// The account health journal: every account's life events (starts and who asked for them,
// coming online, closes with their class and reason, re-logins armed and fired, capture
// windows adopted, renewed credentials), one JSON line each, appended to a file per account
// and local day in the account's log folder (logs/<label>/events-YYYY-MM-DD.jsonl). It hears
// the sessions and the accounts components, and answers what the page's timelines draw.
//
// A program killed mid-session leaves sessions with no close: the next Open closes each at the
// last moment the program is known to have been alive (its heartbeat, or a later line), as
// kProgramEndedReason of class "program-exit".
//
// Recording never waits for the disk: lines are queued per account folder and written by the
// shared writer thread of the per-account files. Day files older than kKeepDays go at Open.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/listener.h"
#include "base/clock.h"
#include "health/account_health.h"
#include "health/event.h"
#include "health/heartbeat.h"
#include "health/journal_file.h"
#include "sessions/listener.h"

namespace vn::health {

class Journal final : public sessions::SessionListener, public accounts::AccountsListener {
 public:
  static constexpr int kKeepDays = 30;
  static constexpr const char* kProgramEndedReason = "程序意外退出";

  struct Needs {
    std::string dataDir;
    std::shared_ptr<const accounts::AccountLookup> accounts;
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  // Prunes old day files and closes the sessions the last run left open, then records.
  static std::shared_ptr<Journal> Open(Needs needs);
  explicit Journal(Needs needs);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Stamps the event with the clock's time when it has none, and queues it.
  void record(Event event);
  // Waits until everything recorded so far is on disk.
  void flush();

  // One account's events between two times (Unix ms, both included), oldest first.
  std::vector<Event> events(const std::string& id, int64_t from, int64_t to);

  struct AccountSummary {
    std::string id;
    std::string label;
    std::string name;  // the account's name, else its uid
    AccountHealth health;
  };
  // Every stored account, in display order; `running` holds the ids running now.
  std::vector<AccountSummary> summary(int64_t from, int64_t to, const std::unordered_set<std::string>& running);

  // ---- What the sessions announce ----
  void startRequested(const std::string& id, sessions::StartOrigin origin) override;
  void cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>&) override;
  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;
  void reloginArmed(const std::string& id, std::chrono::system_clock::time_point at, const std::string& why) override;
  void reloginFired(const std::string& id) override;
  void captureAdopted(const std::string& id) override;
  // The program may be about to end: what was recorded must be on disk first.
  void allStopped() override { flush(); }

  // ---- What the accounts announce ----
  void credentialRenewed(const std::string& id) override;

  TimeSource& clock() { return *needs_.clock; }

 private:
  std::filesystem::path folderOf(const std::string& label) const;
  std::shared_ptr<JournalFile> fileOf(const std::string& label);
  void closeSessionsLeftOpen();
  void opened(const std::string& id);

  const Needs needs_;
  const std::filesystem::path logsDir_;

  std::mutex mu_;  // guards files_ and open_
  std::unordered_map<std::string, std::shared_ptr<JournalFile>> files_;  // by account label
  std::unordered_set<std::string> open_;  // ids with a session (started, online, adopted) not closed
  const std::shared_ptr<Heartbeat> heartbeat_;  // beats while open_ is not empty
};

}  // namespace vn::health
