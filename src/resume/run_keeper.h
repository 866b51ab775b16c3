#pragma once
// Keeps the run record (run_record.h) of this run on disk, crash-safely, as the sessions
// announce starts, closes and re-logins: a start by the user, a batch, the scheduler or a
// re-login adds the account; the user's stop (of one, a selection or all) takes it out; a close
// by the system keeps it only as the re-login it arms; the program's own exit changes nothing,
// so a run killed or ended by the system comes back. The user's "退出程序" (quitByUser) empties
// the record for good: nothing comes back after it.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/notice.h"
#include "resume/run_record.h"
#include "sessions/listener.h"

namespace vn::resume {

// Notice::kind of a run record that could not be read.
inline constexpr const char* kRunRecordDamagedNotice = "resume-record-damaged";

class RunKeeper final : public sessions::SessionListener {
 public:
  // The record file under the data directory.
  static std::string pathIn(const std::string& dataDir);

  // Reads what the last run left (a damaged file is kept aside with a notice) and goes on from
  // it: what has not been brought back yet stays on record until it is.
  static std::shared_ptr<RunKeeper> Open(const std::string& dataDir, std::shared_ptr<TimeSource> clock);
  RunKeeper(std::string path, RunRecord left, std::optional<Notice> damaged);

  // What the last run left, as read at Open.
  const RunRecord& leftByLastRun() const { return left_; }
  std::optional<Notice> damagedNotice() const { return damaged_; }
  // What is on record now.
  RunRecord current() const;

  // An account of the last run that will not be brought back (lapsed, removed, cancelled).
  void forget(const std::string& id);
  // The user quit with "退出程序": the record is emptied and stays so for the rest of the run.
  void quitByUser();

  // ---- What the sessions announce ----
  void startAccepted(const std::string& id, sessions::StartOrigin origin, bool headless) override;
  void sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) override;
  void reloginArmed(const std::string& id, std::chrono::system_clock::time_point at, const std::string& why) override;
  void reloginFired(const std::string& id) override;
  void stopRequested(const std::string& id) override;
  void stoppingAll(sessions::CloseKind why) override;

 private:
  struct Entry {
    std::optional<sessions::StartOrigin> running;  // set while the account should run
    std::optional<int64_t> reloginDue;             // Unix ms of an armed re-login
    bool headless = false;
  };

  // Changes the entries under the lock, then writes them unless nothing changed.
  template <class F>
  void change(F&& f);
  // One writer at a time; a change meanwhile makes it write again, so the last write holds the
  // last change and no thread waits for another's write.
  void save();
  RunRecord recordOf() const;  // under mu_

  const std::string path_;
  const RunRecord left_;
  const std::optional<Notice> damaged_;

  mutable std::mutex mu_;  // guards the fields below
  std::map<std::string, Entry> entries_;
  std::map<std::string, bool> modes_;  // headless, by id, of the last run closed by the system
  bool quit_ = false;
  bool dirty_ = false;
  bool writing_ = false;
};

}  // namespace vn::resume
