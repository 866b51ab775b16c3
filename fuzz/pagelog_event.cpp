// Page events come from scripts running in the game page. The input is tried as raw event
// params and as the text a page passes to the task-log binding or to console.log, wrapped in
// well-formed events: a task line must come back unchanged, anything else not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "pagelog/page_events.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void requireTaskLineOrEmpty(const std::string& line) {
  require(line.empty() || vn::startsWith(line, vn::pagelog::kTaskPrefix));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::pagelog;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  requireTaskLineOrEmpty(parseBindingEvent(input));
  requireTaskLineOrEmpty(parseConsoleEvent(input));

  // Strings in events are valid UTF-8; invalid input bytes are replaced the way the JSON
  // writer does, and the replaced text is what the page would have sent.
  const std::string text = nlohmann::json(std::string(input)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string sent = nlohmann::json::parse(text).get<std::string>();
  const std::string expected = vn::startsWith(sent, kTaskPrefix) ? sent : std::string();

  const std::string binding = R"({"name":"__vnTaskLog","payload":)" + text + "}";
  require(parseBindingEvent(binding) == expected);
  const std::string console = R"({"type":"log","args":[{"type":"string","value":)" + text + "}]}";
  require(parseConsoleEvent(console) == expected);
  const std::string otherBinding = R"({"name":"other","payload":)" + text + "}";
  require(parseBindingEvent(otherBinding).empty());
  return 0;
}
