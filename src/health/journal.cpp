#include "health/journal.h"

#include <algorithm>

#include "base/log.h"
#include "base/time.h"
#include "health/journal_reader.h"
#include "pagelog/log.h"

namespace vn::health {

std::shared_ptr<Journal> Journal::Open(Needs needs) {
  auto journal = std::make_shared<Journal>(std::move(needs));
  const auto oldestKept = localDate(journal->clock().now() - std::chrono::hours(24) * kKeepDays);
  if (int removed = pruneJournals(journal->logsDir_, oldestKept); removed > 0) {
    logf("[健康] 已清理 {} 个超过 {} 天的账号事件文件", removed, kKeepDays);
  }
  journal->closeSessionsLeftOpen();
  return journal;
}

void Journal::closeSessionsLeftOpen() {
  const int64_t now = needs_.clock->nowUnixMs();
  int64_t aliveAt = Heartbeat::read(Heartbeat::pathIn(needs_.dataDir)).value_or(0);
  std::vector<std::string> leftOpen;
  JournalReader reader;
  for (const auto& account : needs_.accounts->list()) {
    const std::string label = needs_.accounts->labelOf(account.ID);
    if (!pagelog::isPlainName(label)) continue;
    bool open = false;
    for (const Event& e : readAccountJournal(reader, folderOf(label), now, now, true)) {
      // Every line of the last run was written while it was alive.
      if (e.at <= now) aliveAt = std::max(aliveAt, e.at);
      if (e.type == EventType::Start || e.type == EventType::Online || e.type == EventType::CaptureAdopted) open = true;
      if (e.type == EventType::Closed) open = false;
    }
    if (open) leftOpen.push_back(account.ID);
  }
  for (const auto& id : leftOpen) {
    record({.at = aliveAt,
            .type = EventType::Closed,
            .id = id,
            .kind = sessions::closeKindName(sessions::CloseKind::ProgramExit),
            .reason = kProgramEndedReason});
  }
  if (!leftOpen.empty()) {
    logf("[健康] 上次运行未正常结束：{} 个账号的会话记为 {} 结束", leftOpen.size(), localDateTime(fromUnixMs(aliveAt)));
  }
}

void Journal::opened(const std::string& id) {
  std::lock_guard lk(mu_);
  open_.insert(id);
  heartbeat_->setActive(true);
}

Journal::Journal(Needs needs)
    : needs_(std::move(needs)),
      logsDir_(std::filesystem::path(needs_.dataDir) / "logs"),
      heartbeat_(std::make_shared<Heartbeat>(Heartbeat::pathIn(needs_.dataDir), needs_.clock)) {}

std::filesystem::path Journal::folderOf(const std::string& label) const { return logsDir_ / label; }

std::shared_ptr<JournalFile> Journal::fileOf(const std::string& label) {
  std::lock_guard lk(mu_);
  // The first use of a label creates an empty slot, filled below; later calls share that one file
  // object and so one queue.
  auto& file = files_[label];
  if (!file) file = std::make_shared<JournalFile>(folderOf(label));
  return file;
}

void Journal::record(Event event) {
  if (event.at == 0) event.at = needs_.clock->nowUnixMs();
  const std::string label = needs_.accounts->labelOf(event.id);  // asked before mu_ is taken
  // The label becomes a folder name under logs, so an event whose label is not a plain name is
  // dropped.
  if (!pagelog::isPlainName(label)) return;
  const int64_t at = event.at;
  (void)fileOf(label)->enqueue(at, encodeEvent(event));
}

void Journal::flush() {
  // The pointers are copied under the lock and drained after it, so record() on other threads need
  // not wait for the disk.
  std::vector<std::shared_ptr<JournalFile>> files;
  {
    std::lock_guard lk(mu_);
    files.reserve(files_.size());
    for (const auto& [label, file] : files_) files.push_back(file);
  }
  for (const auto& f : files) f->drain();
}

std::vector<Event> Journal::events(const std::string& id, int64_t from, int64_t to) {
  const std::string label = needs_.accounts->labelOf(id);
  if (!pagelog::isPlainName(label)) return {};
  flush();
  JournalReader reader;
  auto all = readAccountJournal(reader, folderOf(label), from, to, false);
  // Trims to the asked times with both ends included: from 100 to 200 keeps 100 and 200 but drops
  // 201.
  std::erase_if(all, [&](const Event& e) { return e.at < from || e.at > to; });
  return all;
}

std::vector<Journal::AccountSummary> Journal::summary(int64_t from, int64_t to,
                                                      const std::unordered_set<std::string>& running) {
  flush();
  const int64_t now = needs_.clock->nowUnixMs();
  JournalReader reader;
  std::vector<AccountSummary> out;
  for (const auto& account : needs_.accounts->list()) {
    AccountSummary s;
    s.id = account.ID;
    s.label = needs_.accounts->labelOf(account.ID);
    s.name = !account.Name.empty() ? account.Name : account.UID;
    // An account whose label fails this check is still listed, with empty health.
    if (pagelog::isPlainName(s.label)) {
      // Not trimmed to the window as in events(), because summarise needs what came before and
      // after it to know the state at its edges.
      auto events = readAccountJournal(reader, folderOf(s.label), from, to, true);
      s.health = summarise(events, from, to, running.contains(account.ID), now);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// ---- Announcements ----

void Journal::startRequested(const std::string& id, sessions::StartOrigin origin) {
  opened(id);
  record({.type = EventType::Start, .id = id, .origin = sessions::startOriginName(origin)});
}

void Journal::cameOnline(const std::string& id, const std::shared_ptr<cdp::Client>&) {
  opened(id);
  record({.type = EventType::Online, .id = id});
}

void Journal::sessionClosed(const std::string& id, sessions::CloseKind kind, const std::string& reason) {
  {
    std::lock_guard lk(mu_);
    open_.erase(id);
    heartbeat_->setActive(!open_.empty());
  }
  record({.type = EventType::Closed, .id = id, .kind = sessions::closeKindName(kind), .reason = reason});
}

void Journal::reloginArmed(const std::string& id, std::chrono::system_clock::time_point at, const std::string& why) {
  // The timer's time goes into due; at stays 0, so record() stamps the moment of arming.
  record({.type = EventType::ReloginArmed, .id = id, .reason = why, .due = toUnixMs(at)});
}

void Journal::reloginFired(const std::string& id) { record({.type = EventType::ReloginFired, .id = id}); }

void Journal::captureAdopted(const std::string& id) {
  opened(id);
  record({.type = EventType::CaptureAdopted, .id = id});
}

void Journal::credentialRenewed(const std::string& id) { record({.type = EventType::CredentialRenewed, .id = id}); }

}  // namespace vn::health
