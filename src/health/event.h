#pragma once
// One entry of an account's history as the journal keeps it: one JSON object per line, e.g.
//   {"t":1766040000000,"type":"closed","id":"…","kind":"kick-out","reason":"其他终端登录（账号重复登录）"}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::health {

enum class EventType {
  Start,              // a start was accepted; origin says who asked
  Online,             // the game left its loading scene (or an adopted window was in it)
  Closed,             // the instance ended; kind and reason say why
  ReloginArmed,       // a re-login timer was set for `due`; reason is the close's
  ReloginFired,       // the timer went off and starts the account
  CaptureAdopted,     // a capture window became the running instance
  CredentialRenewed,  // the account got a new credential
};

// "start", "online", "closed", "relogin-armed", "relogin-fired", "capture-adopted",
// "credential-renewed".
std::string_view eventTypeName(EventType type);
std::optional<EventType> eventTypeFromName(std::string_view name);

struct Event {
  int64_t at = 0;  // Unix milliseconds
  EventType type = EventType::Start;
  std::string id;      // the account id
  std::string origin;  // Start: "user", "batch", "scheduler", "relogin", "capture"
  std::string kind;    // Closed: a close kind name ("kick-out", "ban", ...)
  std::string reason;  // Closed, ReloginArmed
  int64_t due = 0;     // ReloginArmed: Unix milliseconds

  bool operator==(const Event&) const = default;
};

// The event as one line of JSON, without the line end.
std::string encodeEvent(const Event& event);

}  // namespace vn::health
