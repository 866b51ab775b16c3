/*
 * Turns game messages into bytes and back: a frame becomes a 12-byte header in the clear followed
 * by its masked body, and the same mask is applied again on the way in. Separate helpers build the
 * unmasked bodies, so a caller composes a body first and hands it to encodeFrame, which masks a
 * copy. Nothing here keeps state, and a malformed incoming frame yields an empty optional instead
 * of an exception.
 */
#include "support/standin_game/game_frame.h"

namespace vn::standin {
namespace {

void putBigEndian32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

uint32_t readBigEndian32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

// Base-128 with the low seven bits first and the top bit set on each byte but the last: 300
// becomes AC 02.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// field 1, wire type 0
std::string statusMessage(int64_t status) {
  std::string m;
  putVarint(m, (1 << 3) | 0);
  // The cast keeps the two's complement bits, so a negative status takes ten bytes while 101 takes
  // one.
  putVarint(m, static_cast<uint64_t>(status));
  return m;
}

}  // namespace

void maskBody(std::string& body, int32_t seq) {
  const auto s = static_cast<uint32_t>(seq);
  // The lowest bit of each key byte is forced on, so none is zero and no body byte passes
  // unchanged: seq 1000 (0x000003E8) gives 01 01 03 E9.
  const uint8_t key[4] = {static_cast<uint8_t>((s >> 24) | 1), static_cast<uint8_t>(((s >> 16) & 0xff) | 1),
                          static_cast<uint8_t>(((s >> 8) & 0xff) | 1), static_cast<uint8_t>((s & 0xff) | 1)};
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(static_cast<uint8_t>(body[i]) ^ key[i % 4]);
}

std::string encodeFrame(const GameFrame& frame) {
  std::string out;
  out.reserve(12 + frame.body.size());
  putBigEndian32(out, static_cast<uint32_t>(frame.cmd));
  putBigEndian32(out, static_cast<uint32_t>(frame.seq));
  putBigEndian32(out, static_cast<uint32_t>(frame.body.size()));
  std::string body = frame.body;
  maskBody(body, frame.seq);
  out += body;
  return out;
}

std::optional<GameFrame> decodeFrame(std::string_view message) {
  if (message.size() < 12) return std::nullopt;
  GameFrame f;
  f.cmd = static_cast<int32_t>(readBigEndian32(message, 0));
  f.seq = static_cast<int32_t>(readBigEndian32(message, 4));
  const auto len = static_cast<int32_t>(readBigEndian32(message, 8));
  // Lengths from 0x80000000 up turn negative and are refused. Bytes beyond the declared length are
  // ignored.
  if (len < 0 || message.size() - 12 < static_cast<size_t>(len)) return std::nullopt;
  f.body.assign(message.substr(12, static_cast<size_t>(len)));
  maskBody(f.body, f.seq);
  return f;
}

std::string jsonBody(const nlohmann::json& value) {
  return std::string(1, '\0') + value.dump();
}

std::string protobufStatusBody(BodyFormat format, int64_t status) {
  const std::string inner = statusMessage(status);
  std::string body(1, static_cast<char>(format));
  // Status 101 gives 02 00 00 00 02 08 65 here, and 01 0A 02 08 65 in the nested form below.
  if (format == BodyFormat::protobufHeader) {
    putBigEndian32(body, static_cast<uint32_t>(inner.size()));
    body += inner;
    return body;
  }
  // field 1, wire type 2, holding the status message
  putVarint(body, (1 << 3) | 2);
  putVarint(body, inner.size());
  body += inner;
  return body;
}

std::optional<nlohmann::json> jsonPayload(const GameFrame& frame) {
  if (frame.body.size() < 2 || frame.body[0] != 0) return std::nullopt;
  auto value = nlohmann::json::parse(frame.body.begin() + 1, frame.body.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace vn::standin
