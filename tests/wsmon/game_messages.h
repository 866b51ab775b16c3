#pragma once
// Builds game messages and DevTools frame events for the tests, with a deliberately plain
// masking loop so the monitor's own word-at-a-time masking is checked against it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace vn::wsmon::testing {

inline void appendBigEndian32(std::string& out, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

inline std::string plainMask(std::string body, int32_t seq) {
  auto u = static_cast<uint32_t>(seq);
  for (size_t i = 0; i < body.size(); ++i) {
    uint8_t key = static_cast<uint8_t>((u >> (24 - 8 * (i % 4))) | 1);
    body[i] = static_cast<char>(static_cast<uint8_t>(body[i]) ^ key);
  }
  return body;
}

// Header with the given length field, then the body masked.
inline std::string gameMessageWithLength(int32_t cmd, int32_t seq, int32_t length, std::string_view body) {
  std::string out;
  appendBigEndian32(out, cmd);
  appendBigEndian32(out, seq);
  appendBigEndian32(out, length);
  out += plainMask(std::string(body), seq);
  return out;
}

// A whole message whose body is the format byte followed by the payload.
inline std::string gameMessage(int32_t cmd, int32_t seq, int format, std::string_view payload) {
  std::string body(1, static_cast<char>(format));
  body += payload;
  return gameMessageWithLength(cmd, seq, static_cast<int32_t>(body.size()), body);
}

// The params of a Network.webSocketFrameReceived/Sent event as the browser sends them: a
// binary message (opcode 2) travels Base64-encoded, a text message (opcode 1) as it is.
inline std::string frameEventParams(std::string_view message, int opcode = 2, std::string_view requestId = "4242.17") {
  std::string payload = opcode == 2 ? base64::encode(message) : std::string(message);
  nlohmann::json params = {
      {"requestId", requestId},
      {"timestamp", 81234.5678},
      {"response", {{"opcode", opcode}, {"mask", false}, {"payloadData", payload}}},
  };
  return params.dump();
}

}  // namespace vn::wsmon::testing
