#pragma once
// The game's binary WebSocket framing as the stand-in server speaks it: a 12-byte big-endian
// header (command, sequence number, body length) and a body masked with the sequence bytes.
// The first byte of an unmasked body tells its format: 0 JSON, 1 protobuf, 2 length-prefixed
// protobuf header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vn::standin {

enum class BodyFormat { json = 0, protobuf = 1, protobufHeader = 2 };

struct GameFrame {
  int32_t cmd = 0;
  int32_t seq = 0;
  std::string body;  // unmasked, format byte first; empty when the frame has no body
};

// Masks or unmasks (the operation is its own inverse) with the key taken from seq.
void maskBody(std::string& body, int32_t seq);

std::string encodeFrame(const GameFrame& frame);
// Nothing when the message is shorter than its header or its declared body.
std::optional<GameFrame> decodeFrame(std::string_view message);

std::string jsonBody(const nlohmann::json& value);
// A body carrying a login or disconnect status the way the server's protobuf answers do:
// format 1 nests it as field 1 of the message in field 1; format 2 puts it as field 1 of a
// header that follows a 4-byte big-endian length.
std::string protobufStatusBody(BodyFormat format, int64_t status);

// The JSON payload of a format-0 body; nothing for other formats or invalid JSON.
std::optional<nlohmann::json> jsonPayload(const GameFrame& frame);

}  // namespace vn::standin
