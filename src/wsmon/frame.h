#pragma once
// One game WebSocket message as the monitor keeps it, and the game's framing:
//   offset 0  command          int32 big-endian
//   offset 4  sequence number  int32 big-endian
//   offset 8  body length      int32 big-endian
//   offset 12 body, masked with the sequence bytes (each OR 0x01), byte i with key[i % 4]
// The unmasked body starts with its format byte: 0 JSON text, 1 protobuf message,
// 2 a 4-byte big-endian length and a protobuf header of that length.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vn::wsmon {

inline constexpr size_t kHeaderSize = 12;
inline constexpr int kFormatJSON = 0;
inline constexpr int kFormatProtobuf = 1;
inline constexpr int kFormatProtobufHeader = 2;

inline constexpr std::string_view kDirIn = "in";
inline constexpr std::string_view kDirOut = "out";

struct Frame {
  std::string Dir;   // kDirIn for a frame the page received, kDirOut for one it sent
  int32_t Cmd = 0;
  int32_t Seq = 0;
  int32_t Len = 0;   // body length as the header states it
  int Format = 0;    // first unmasked body byte; 0 when the message carries no whole body
  // The payload of a format-0 body, kept as text that is known to parse; empty when absent.
  std::string JSON;
  std::string Raw;   // the body exactly as received, still masked
  int64_t At = 0;    // observation time, Unix milliseconds

  bool hasJSON() const { return !JSON.empty(); }
  // JSON parsed; nullopt when absent.
  std::optional<nlohmann::json> parseJSON() const;
  // A copy of Raw with the mask removed.
  std::string unmaskedBody() const;

  bool operator==(const Frame&) const = default;
};

// XORs data in place with the key of the given sequence number; data[0] is body byte
// firstIndex. The same call masks and unmasks.
void applyMask(char* data, size_t size, int32_t seq, size_t firstIndex = 0);

// Reads one binary message. nullopt when it is shorter than the header. A body that the
// message does not hold in full leaves Format 0 and Raw and JSON empty.
std::optional<Frame> decodeFrame(std::string_view message, std::string_view dir, int64_t at);

}  // namespace vn::wsmon
