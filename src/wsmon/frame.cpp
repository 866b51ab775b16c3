/*
 * Splits a binary message into header fields and body, and keeps the text of a JSON body only if
 * it parses. decodeFrame leaves Raw masked, so unmaskedBody can later rebuild the plain bytes from
 * Raw and Seq alone.
 */
#include "wsmon/frame.h"

#include <nlohmann/json.hpp>

#include "base/xor_mask.h"
#include "wsmon/json_text.h"

namespace vn::wsmon {

namespace {

int32_t readBigEndian32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) |
                              uint32_t(u[3]));
}

}  // namespace

void applyMask(char* data, size_t size, int32_t seq, size_t firstIndex) {
  auto s = static_cast<uint32_t>(seq);
  // Sequence 0x00000102 gives the key 01 01 01 03; the OR keeps a key byte from being zero, which
  // would leave its body bytes unmasked.
  const uint8_t key[4] = {uint8_t((s >> 24) | 1), uint8_t((s >> 16) | 1), uint8_t((s >> 8) | 1), uint8_t(s | 1)};
  xorMask(data, size, key, firstIndex);
}

std::optional<Frame> decodeFrame(std::string_view message, std::string_view dir, int64_t at) {
  if (message.size() < kHeaderSize) return std::nullopt;
  Frame f;
  f.Dir = dir;
  f.Cmd = readBigEndian32(message.data());
  f.Seq = readBigEndian32(message.data() + 4);
  f.Len = readBigEndian32(message.data() + 8);
  f.At = at;
  // The header check above keeps this subtraction from wrapping. Bytes beyond Len are ignored.
  if (f.Len <= 0 || message.size() - kHeaderSize < static_cast<size_t>(f.Len)) return f;

  f.Raw.assign(message.substr(kHeaderSize, static_cast<size_t>(f.Len)));
  char first = f.Raw[0];
  applyMask(&first, 1, f.Seq);
  f.Format = static_cast<uint8_t>(first);
  if (f.Format == kFormatJSON && f.Len > 1) {
    f.JSON.assign(f.Raw, 1);
    // The text starts at body byte 1, so unmasking must start at key[1] too.
    applyMask(f.JSON.data(), f.JSON.size(), f.Seq, 1);
    if (!isJsonText(f.JSON)) f.JSON = std::string();
  }
  return f;
}

std::optional<nlohmann::json> Frame::parseJSON() const {
  if (JSON.empty()) return std::nullopt;
  auto v = nlohmann::json::parse(JSON, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::string Frame::unmaskedBody() const {
  std::string body = Raw;
  applyMask(body.data(), body.size(), Seq);
  return body;
}

}  // namespace vn::wsmon
