#pragma once
// The queue of one account folder's journal lines, drained by the shared writer thread of the
// per-account files (pagelog/writer.h). Producers (the sessions' threads) never wait for the
// disk; each line goes to the day file of its own time, opened for appending and closed again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "pagelog/queued_lines.h"

namespace vn::health {

struct JournalLine {
  int64_t at = 0;
  std::string text;
};

class JournalFile final : public pagelog::QueuedLines<JournalLine> {
 public:
  // Far above what one account records in any burst; beyond it lines are dropped and counted.
  static constexpr size_t kQueueCapacity = 4096;

  explicit JournalFile(std::filesystem::path dir) : QueuedLines(kQueueCapacity), dir_(std::move(dir)) {}
  // Waits until the lines still queued are written.
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Queues one line (without its line end) for the day file of `at`. False when it was dropped.
  bool enqueue(int64_t at, std::string line) { return push({at, std::move(line)}); }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  void write(const JournalLine& line) override;

  const std::filesystem::path dir_;

  // Writer thread only: the file last written to ended with a complete line.
  std::filesystem::path cleanFile_;
  bool lastWriteOk_ = true;
};

// True when the file is missing, empty or ends with a line end. A file whose last line was cut
// short needs a line end before the next line, or that line would be lost with it.
bool endsWithLineEnd(const std::filesystem::path& file);

}  // namespace vn::health

namespace vn::health {

// Removes the journal day files under logsDir/<label>/ dated before oldestKept ("YYYY-MM-DD");
// returns how many went.
int pruneJournals(const std::filesystem::path& logsDir, std::string_view oldestKept);

}  // namespace vn::health
