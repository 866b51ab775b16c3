#pragma once
// The queue of one account folder's journal lines, drained by the shared writer thread of the
// per-account files (pagelog/writer.h). Producers (the sessions' threads) never wait for the
// disk; each line goes to the day file of its own time, opened for appending and closed again.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "pagelog/writer.h"

namespace vn::health {

class JournalFile final : public pagelog::Writer::Source {
 public:
  // Far above what one account records in any burst; beyond it lines are dropped and counted.
  static constexpr size_t kQueueCapacity = 4096;

  explicit JournalFile(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // Waits until the lines still queued are written.
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Queues one line (without its line end) for the day file of `at`. False when it was dropped.
  bool enqueue(int64_t at, std::string line);
  // Waits until every line queued before the call is written.
  void drain();

  const std::filesystem::path& dir() const { return dir_; }

 private:
  struct Line {
    int64_t at;
    std::string text;
  };
  bool writeOne() override;
  void write(const Line& line);

  const std::filesystem::path dir_;

  std::mutex mu_;
  std::condition_variable drained_;
  std::deque<Line> queue_;
  bool scheduled_ = false;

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
