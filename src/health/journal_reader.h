#pragma once
// Reading journal files back. A file may end in a line that a kill cut short, and may hold
// lines that are not events at all (a disk that lost a block, a hand edit): both are skipped,
// and every other line still reads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "health/event.h"

namespace vn::health {

// "events-YYYY-MM-DD.jsonl" for a local date "YYYY-MM-DD".
std::string journalFileName(std::string_view localDate);
// The local date of a journal file name, empty when the name is not one.
std::string journalFileDate(std::string_view fileName);

class JournalReader {
 public:
  JournalReader();
  ~JournalReader();
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;

  // Appends the events of one file (none when it is missing or unreadable) in file order.
  void readFile(const std::filesystem::path& file, std::vector<Event>& out);
  // The same over text as a file holds it.
  void parseText(std::string_view text, std::vector<Event>& out);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::string buffer_;
};

// How far a summary looks before its window for the state at its start.
inline constexpr int kLookbackDays = 7;

// The events of one account folder on the local days from `from` to `to` (Unix ms), in time
// order. withContext adds what tells the account's state around them: before, the events of
// the most recent earlier day that has any (at most kLookbackDays back); after, the next
// day's, which end the sessions still open at `to`.
std::vector<Event> readAccountJournal(JournalReader& reader, const std::filesystem::path& accountDir, int64_t from,
                                      int64_t to, bool withContext);

}  // namespace vn::health
