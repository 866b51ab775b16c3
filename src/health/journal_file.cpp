/*
 * Queues one account folder's event lines and appends them to day files on the shared writer
 * thread, and prunes old day files. enqueue() registers the file with the writer only when it is
 * not already scheduled; writeOne() then takes one line per call until the queue is empty.
 * scheduled_ therefore means that the writer still holds a pointer to this object, and drain()
 * waits for it to clear.
 */
#include "health/journal_file.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/append_file.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/time.h"
#include "health/journal_reader.h"

namespace vn::health {

bool endsWithLineEnd(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  // A file that cannot be opened, such as one not made yet, needs no line end first; nor does an
  // empty one, where the seek fails.
  if (!f) return true;
  bool clean = true;
  if (std::fseek(f, -1, SEEK_END) == 0) clean = std::fgetc(f) == '\n';
  std::fclose(f);
  return clean;
}

// The writer holds a raw pointer to this object, so destruction must wait until it is done.
JournalFile::~JournalFile() { drain(); }

bool JournalFile::enqueue(int64_t at, std::string line) {
  bool schedule = false;
  {
    std::lock_guard lk(mu_);
    if (queue_.size() >= kQueueCapacity) return false;
    queue_.push_back({at, std::move(line)});
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) pagelog::Writer::shared().schedule(this);
  return true;
}

void JournalFile::drain() {
  std::unique_lock lk(mu_);
  drained_.wait(lk, [&] { return !scheduled_; });
}

bool JournalFile::writeOne() {
  Line line;
  {
    std::lock_guard lk(mu_);
    line = std::move(queue_.front());
    queue_.pop_front();
  }
  // Written without the lock, so enqueue() does not wait for the disk; the queue is checked again
  // afterwards for lines added meanwhile.
  write(line);
  std::lock_guard lk(mu_);
  if (!queue_.empty()) return true;
  scheduled_ = false;
  // Under the lock: once it is released the closing file may be gone.
  drained_.notify_all();
  return false;
}

void JournalFile::write(const Line& line) {
  // The event's own time picks the day, so a line queued before midnight and written after it
  // lands in the earlier file.
  const std::filesystem::path file = dir_ / journalFileName(localDate(fromUnixMs(line.at)));
  std::string text;
  text.reserve(line.text.size() + 2);
  // Checked once per file and after a failed write; our own writes end their lines.
  if (file != cleanFile_ && !endsWithLineEnd(file)) text.push_back('\n');
  text += line.text;
  text.push_back('\n');

  Result<void> written;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) {
    written = fail(pathError("mkdir", dir_.string(), ec.value()));
  } else if (auto f = AppendFile::open(file.string(), 0644); !f) {
    written = fail(f.error());
  } else {
    written = f->write(text);
  }
  // A failed write may leave half a line, so forgetting the file makes the next write check its
  // ending again.
  cleanFile_ = written ? file : std::filesystem::path();
  // Only the first failure in a row is logged; a success re-arms the message.
  if (!written && lastWriteOk_) logf("[健康] 写入 {} 失败: {}（该账号事件记录暂停）", file.string(), written.error());
  lastWriteOk_ = written.has_value();
}

}  // namespace vn::health

namespace vn::health {

int pruneJournals(const std::filesystem::path& logsDir, std::string_view oldestKept) {
  int removed = 0;
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(logsDir, ec)) {
    if (!folder.is_directory(ec)) continue;
    std::error_code inner;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path(), inner)) {
      const std::string date = journalFileDate(entry.path().filename().string());
      // Names that yield no date are left alone. Year-first dates compare correctly as text:
      // "2025-01-09" sorts before "2025-01-10".
      if (date.empty() || date >= oldestKept) continue;
      if (std::error_code rm; std::filesystem::remove(entry.path(), rm)) ++removed;
    }
  }
  return removed;
}

}  // namespace vn::health
