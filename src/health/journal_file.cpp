#include "health/journal_file.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/append_file.h"
#include "base/log.h"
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

void JournalFile::write(const JournalLine& line) {
  const std::filesystem::path file = dir_ / journalFileName(localDate(fromUnixMs(line.at)));
  std::string text;
  text.reserve(line.text.size() + 2);
  // Checked once per file and after a failed write; our own writes end their lines.
  if (file != cleanFile_ && !endsWithLineEnd(file)) text.push_back('\n');
  text += line.text;
  text.push_back('\n');

  const Result<void> written = appendToFile(file, text);
  cleanFile_ = written ? file : std::filesystem::path();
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
