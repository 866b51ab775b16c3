// Journal files are the program's own, but a kill mid-write, a disk that lost a block or a
// hand edit can leave anything in them. Whatever a file holds: every event read back encodes
// to a line that reads back the same, and a line appended the way the journal appends (a line
// end first when the file does not end with one) is always the last event read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "health/event.h"
#include "health/journal_reader.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::health;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  JournalReader reader;

  std::vector<Event> events;
  reader.parseText(input, events);
  for (const Event& e : events) {
    std::vector<Event> again;
    reader.parseText(encodeEvent(e) + "\n", again);
    require(again.size() == 1 && again[0] == e);
  }

  const Event appended{.at = 1766000000000, .type = EventType::Closed, .id = "acc", .kind = "kick-out", .reason = "踢"};
  std::string file(input);
  if (!file.empty() && file.back() != '\n') file.push_back('\n');
  file += encodeEvent(appended) + "\n";
  std::vector<Event> after;
  reader.parseText(file, after);
  require(!after.empty() && after.back() == appended);
  return 0;
}
