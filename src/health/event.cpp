/*
 * Converts events to JSON lines and event types to and from their stored names, with one table
 * serving both directions.
 */
#include "health/event.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace vn::health {

namespace {

// A new EventType needs a row here and a larger array size; without a row it would be written as
// "start".
constexpr std::array<std::pair<EventType, std::string_view>, 7> kTypeNames{{
    {EventType::Start, "start"},
    {EventType::Online, "online"},
    {EventType::Closed, "closed"},
    {EventType::ReloginArmed, "relogin-armed"},
    {EventType::ReloginFired, "relogin-fired"},
    {EventType::CaptureAdopted, "capture-adopted"},
    {EventType::CredentialRenewed, "credential-renewed"},
}};

}  // namespace

std::string_view eventTypeName(EventType type) {
  for (const auto& [t, name] : kTypeNames)
    if (t == type) return name;
  return "start";
}

std::optional<EventType> eventTypeFromName(std::string_view name) {
  for (const auto& [t, n] : kTypeNames)
    if (n == name) return t;
  return std::nullopt;
}

// Empty texts and a zero due are left out, so an Online event with only time and id has just the
// keys t, type and id.
std::string encodeEvent(const Event& e) {
  nlohmann::ordered_json j;
  j["t"] = e.at;
  j["type"] = eventTypeName(e.type);
  j["id"] = e.id;
  if (!e.origin.empty()) j["origin"] = e.origin;
  if (!e.kind.empty()) j["kind"] = e.kind;
  if (!e.reason.empty()) j["reason"] = e.reason;
  if (e.due != 0) j["due"] = e.due;
  // A reason cut inside a character must not make the whole line unreadable.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vn::health
