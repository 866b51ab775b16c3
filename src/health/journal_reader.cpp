#include "health/journal_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "base/time.h"

namespace vn::health {

namespace {

constexpr std::string_view kFilePrefix = "events-";
constexpr std::string_view kFileSuffix = ".jsonl";
constexpr auto kDay = std::chrono::hours(24);

std::string_view stringOr(simdjson::dom::element obj, std::string_view key) {
  std::string_view v;
  return obj[key].get_string().get(v) == simdjson::SUCCESS ? v : std::string_view();
}

int64_t intOr(simdjson::dom::element obj, std::string_view key) {
  int64_t v = 0;
  return obj[key].get_int64().get(v) == simdjson::SUCCESS ? v : 0;
}

// Local dates from `from` to `to` (Unix ms), oldest first. Stepping by half days finds
// every date whatever the length of a local day.
std::vector<std::string> datesBetween(int64_t from, int64_t to) {
  std::vector<std::string> dates;
  const auto end = fromUnixMs(to);
  for (auto t = fromUnixMs(from); t < end; t += kDay / 2) {
    std::string d = localDate(t);
    if (dates.empty() || dates.back() != d) dates.push_back(std::move(d));
  }
  std::string last = localDate(end);
  if (dates.empty() || dates.back() != last) dates.push_back(std::move(last));
  return dates;
}

}  // namespace

struct JournalReader::Parser {
  simdjson::dom::parser dom;
};

JournalReader::JournalReader() : parser_(std::make_unique<Parser>()) {}
JournalReader::~JournalReader() = default;

std::string journalFileName(std::string_view localDate) {
  return std::string(kFilePrefix) + std::string(localDate) + std::string(kFileSuffix);
}

std::string journalFileDate(std::string_view name) {
  if (name.size() != kFilePrefix.size() + 10 + kFileSuffix.size() || !name.starts_with(kFilePrefix) ||
      !name.ends_with(kFileSuffix)) {
    return {};
  }
  std::string_view date = name.substr(kFilePrefix.size(), 10);
  for (size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return {};
  }
  return std::string(date);
}

void JournalReader::readFile(const std::filesystem::path& file, std::vector<Event>& out) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return;
  buffer_.clear();
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) buffer_.append(chunk, n);
  std::fclose(f);
  parseText(buffer_, out);
}

void JournalReader::parseText(std::string_view text, std::vector<Event>& out) {
  // simdjson reads a little past each line; the padded copy makes that safe for the last one.
  simdjson::padded_string padded(text);
  const char* base = padded.data();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    // Without its line end the last line may be cut short: a kill mid-write.
    if (nl == std::string_view::npos) break;
    const size_t len = nl - pos;
    const size_t start = pos;
    pos = nl + 1;
    if (len == 0) continue;
    simdjson::dom::element obj;
    if (parser_->dom.parse(base + start, len, false).get(obj) != simdjson::SUCCESS || !obj.is_object()) continue;
    auto type = eventTypeFromName(stringOr(obj, "type"));
    const int64_t at = intOr(obj, "t");
    if (!type || at <= 0) continue;
    Event e;
    e.at = at;
    e.type = *type;
    e.id = stringOr(obj, "id");
    e.origin = stringOr(obj, "origin");
    e.kind = stringOr(obj, "kind");
    e.reason = stringOr(obj, "reason");
    e.due = intOr(obj, "due");
    out.push_back(std::move(e));
  }
}

std::vector<Event> readAccountJournal(JournalReader& reader, const std::filesystem::path& accountDir, int64_t from,
                                      int64_t to, bool withContext) {
  std::vector<Event> events;
  // The state at `from`: the nearest earlier day with any events.
  for (int back = 1; withContext && back <= kLookbackDays; ++back) {
    reader.readFile(accountDir / journalFileName(localDate(fromUnixMs(from) - back * kDay)), events);
    if (!events.empty()) break;
  }
  for (const std::string& date : datesBetween(from, to)) reader.readFile(accountDir / journalFileName(date), events);
  if (withContext) {
    const std::string next = localDate(fromUnixMs(to) + kDay);
    if (next != localDate(fromUnixMs(to))) reader.readFile(accountDir / journalFileName(next), events);
  }
  // Lines are appended in the order they were recorded; listeners on different threads may
  // stamp a moment apart, so the order is made certain here.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  return events;
}

}  // namespace vn::health
