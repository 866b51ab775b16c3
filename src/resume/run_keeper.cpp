#include "resume/run_keeper.h"

#include "base/atomic_file.h"
#include "base/damaged_file.h"
#include "base/log.h"
#include "base/time.h"

namespace vn::resume {

using sessions::CloseKind;
using sessions::StartOrigin;

std::string RunKeeper::pathIn(const std::string& dataDir) { return dataDir + "/desktop/running.json"; }

std::shared_ptr<RunKeeper> RunKeeper::Open(const std::string& dataDir, std::shared_ptr<TimeSource> clock) {
  const std::string path = pathIn(dataDir);
  auto text = readFile(path);
  if (!text) {
    if (!text.error().is(errNotExist())) logf("[恢复] 读取运行记录失败: {}", text.error());
    return std::make_shared<RunKeeper>(path, RunRecord{}, std::nullopt);
  }
  auto record = decodeRunRecord(*text);
  if (record) return std::make_shared<RunKeeper>(path, std::move(*record), std::nullopt);
  auto kept = keepAside(DamagedFile{.path = path,
                                    .what = "运行记录 running.json",
                                    .logTag = "[恢复]",
                                    .problem = "运行记录无法读取: " + record.error().message(),
                                    .fallback = "上次运行的账号本次不自动恢复",
                                    .noticeKind = kRunRecordDamagedNotice},
                        clock->now());
  return std::make_shared<RunKeeper>(path, RunRecord{}, std::move(kept.notice));
}

RunKeeper::RunKeeper(std::string path, RunRecord left, std::optional<Notice> damaged)
    : path_(std::move(path)), left_(std::move(left)), damaged_(std::move(damaged)) {
  for (const auto& a : left_.running) {
    Entry& e = entries_[a.id];
    e.running = a.origin;
    e.headless = a.headless;
  }
  for (const auto& r : left_.relogins) {
    Entry& e = entries_[r.id];
    if (e.running) continue;  // both on record: the start is what brings it back
    e.reloginDue = r.due;
    e.headless = r.headless;
  }
}

RunRecord RunKeeper::recordOf() const {
  RunRecord record;
  for (const auto& [id, e] : entries_) {
    if (e.running) record.running.push_back({id, *e.running, e.headless});
    else if (e.reloginDue) record.relogins.push_back({id, *e.reloginDue, e.headless});
  }
  return record;
}

RunRecord RunKeeper::current() const {
  std::lock_guard lk(mu_);
  return recordOf();
}

template <class F>
void RunKeeper::change(F&& f) {
  {
    std::lock_guard lk(mu_);
    if (quit_) return;
    const RunRecord before = recordOf();
    f();
    std::erase_if(entries_, [](const auto& kv) { return !kv.second.running && !kv.second.reloginDue; });
    if (recordOf() == before) return;
    dirty_ = true;
    if (writing_) return;
    writing_ = true;
  }
  save();
}

void RunKeeper::save() {
  while (true) {
    RunRecord record;
    {
      std::lock_guard lk(mu_);
      if (!dirty_) {
        writing_ = false;
        return;
      }
      dirty_ = false;
      record = recordOf();
    }
    if (auto r = writeFileAtomic(path_, encodeRunRecord(record)); !r) logf("[恢复] 写入运行记录失败: {}", r.error());
  }
}

void RunKeeper::forget(const std::string& id) {
  change([&] { entries_.erase(id); });
}

void RunKeeper::quitByUser() {
  change([&] { entries_.clear(); });
  std::lock_guard lk(mu_);
  quit_ = true;
}

void RunKeeper::startAccepted(const std::string& id, StartOrigin origin, bool headless) {
  change([&] {
    // A capture window is the user's own, for collecting a credential: nothing to bring back.
    if (origin == StartOrigin::Capture) {
      entries_.erase(id);
      return;
    }
    entries_[id] = Entry{.running = origin, .reloginDue = std::nullopt, .headless = headless};
  });
}

void RunKeeper::sessionClosed(const std::string& id, CloseKind kind, const std::string&) {
  // The program's exit is not the user's word; a run that ends without quitByUser comes back.
  if (kind == CloseKind::ProgramExit) return;
  change([&] {
    // After a close by the system the account comes back only through the re-login it may
    // arm next, in the mode it ran in.
    if (auto it = entries_.find(id); it != entries_.end()) modes_[id] = it->second.headless;
    entries_.erase(id);
  });
}

void RunKeeper::reloginArmed(const std::string& id, std::chrono::system_clock::time_point at, const std::string&) {
  change([&] {
    // A re-login the restore armed again had no close in this run: its mode is the one on record.
    Entry& e = entries_[id];
    if (auto mode = modes_.find(id); mode != modes_.end()) e.headless = mode->second;
    else if (!e.reloginDue) e.headless = false;
    e.running = std::nullopt;
    e.reloginDue = toUnixMs(at);
  });
}

void RunKeeper::reloginFired(const std::string& id) {
  // The start that follows puts the account back on record; one that is refused leaves nothing.
  change([&] { entries_.erase(id); });
}

void RunKeeper::stopRequested(const std::string& id) {
  change([&] { entries_.erase(id); });
}

void RunKeeper::stoppingAll(CloseKind why) {
  if (why != CloseKind::UserStop) return;
  change([&] { entries_.clear(); });
}

}  // namespace vn::resume
