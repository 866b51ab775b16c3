/*
 * Turns the JSON parameters of a DevTools event into a task line, or into an empty string that the
 * caller takes as nothing to log. Both parsers check each level's type before reading it, then
 * share the prefix test in taskLine.
 */
#include "pagelog/page_events.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"

namespace vn::pagelog {

namespace {

// The pointer leads into the parsed document and is valid only while that lives; taskLine
// therefore returns a copy.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A string member, or nullptr when it is missing or of another type.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::string taskLine(const std::string* text) {
  if (!text || !startsWith(*text, kTaskPrefix)) return {};
  return *text;
}

}  // namespace

std::string parseBindingEvent(std::string_view params) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // ends at the next check.
  auto event = nlohmann::json::parse(params, nullptr, false);
  if (!event.is_object()) return {};
  const std::string* name = stringMember(event, "name");
  if (!name || *name != kBindingName) return {};
  return taskLine(stringMember(event, "payload"));
}

std::string parseConsoleEvent(std::string_view params) {
  auto event = nlohmann::json::parse(params, nullptr, false);
  if (!event.is_object()) return {};
  const nlohmann::json* args = member(event, "args");
  if (!args || !args->is_array() || args->empty()) return {};
  const nlohmann::json& first = (*args)[0];
  if (!first.is_object()) return {};
  const std::string* type = stringMember(first, "type");
  if (!type || *type != "string") return {};
  return taskLine(stringMember(first, "value"));
}

}  // namespace vn::pagelog
