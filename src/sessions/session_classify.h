#pragma once
// Reads what the game server says about a session — kick-outs, disconnect notices, restart
// requests and the status of a login answer — and turns each frame into a verdict: close the
// instance or not, is it a ban, and the reason shown to the user. Pure functions over the
// frame; the session watch only acts on their answers.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/proto_reader.h"
#include "wsmon/frame.h"

namespace vn::sessions {

struct sessionEvent {
  bool Stop = false;   // the instance must be closed
  bool Known = false;  // the frame was understood (even when nothing follows)
  bool Ban = false;    // never re-login automatically
  std::string Reason;

  bool operator==(const sessionEvent&) const = default;
};

// Kick-outs whose end second is at or beyond this (2038-01-01 00:00 UTC+8) are for ever.
inline constexpr int64_t kPermanentBanEndSec = 2145888000;
// Kick-out data longer than this is cut in the reason text.
inline constexpr size_t kKickOutDataMaxBytes = 48;

// The text of a login answer status, nullopt for a status the table does not know.
std::optional<std::string_view> loginStatusReason(int64_t status);
// Login statuses that mean the account or the device is banned.
bool banLoginStatus(int64_t status);
// The text of a disconnect status that closes the instance, nullopt for any other.
std::optional<std::string_view> disconnectStatusReason(int64_t status);

// A number from a JSON value: numbers (truncated toward zero, saturated to the int64 range),
// and texts that begin with a decimal integer (leading blanks and a sign allowed, anything
// after the digits ignored). Everything else is nullopt.
std::optional<int64_t> toInt64(const nlohmann::json& value);
// toInt64 of obj[key]; nullopt when obj is not an object or lacks the key.
std::optional<int64_t> int64Field(const nlohmann::json& obj, std::string_view key);
// The same reading for the game's small integers (type, status).
inline std::optional<int64_t> intField(const nlohmann::json& obj, std::string_view key) {
  return int64Field(obj, key);
}
// "s", else "status".
std::optional<int64_t> statusFromMap(const nlohmann::json& obj);

struct KickOutFields {
  int64_t type = 0;
  bool hasType = false;
  std::string data;
  int64_t endSec = 0;

  bool operator==(const KickOutFields&) const = default;
};
// Digs type, data and end second out of a kick-out body whose parts may be nested objects or
// JSON held in strings, at most a few levels deep.
KickOutFields kickOutFields(const nlohmann::json& value, int depth);

sessionEvent classifyKickOut(const nlohmann::json& value);
sessionEvent classifyLoginStatus(int64_t status);
sessionEvent classifyDisconnectFrame(const wsmon::Frame& frame);
// The answer to a restart request (no body is read).
sessionEvent restartRequestEvent();

// The status of a frame: from its JSON body, else from its unmasked body by format.
std::optional<int64_t> frameStatus(const wsmon::Frame& frame);
// Format 1: field 1 (a message) → its field 1. Format 2: big-endian header length, then the
// header message → its field 1. Other formats: nullopt.
std::optional<int64_t> parsePBStatus(int format, ByteSpan payload);

// What the session watch does with one frame of a watched command.
struct SessionFrameVerdict {
  std::optional<sessionEvent> trip;  // close the instance with this event
  std::string log;                   // account log text (tag "状态"), empty for none

  bool operator==(const SessionFrameVerdict&) const = default;
};
// Outbound frames and commands other than login, disconnect, kick-out and restart give an
// empty verdict.
SessionFrameVerdict classifySessionFrame(const wsmon::Frame& frame);

}  // namespace vn::sessions
