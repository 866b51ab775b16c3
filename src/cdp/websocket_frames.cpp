/*
 * Decodes incoming WebSocket frames from a byte buffer and encodes outgoing client frames. The
 * decoder checks a header before its payload has arrived, unmasks in place and keeps unfinished
 * fragments between calls. Its caller drops the consumed bytes and calls again with the rest; a
 * step without a kind asks for more bytes.
 */
#include "cdp/websocket_frames.h"

#include <cstring>

#include "base/xor_mask.h"

namespace vn::cdp {

Result<FrameReader::Step> FrameReader::next(std::span<char> bytes) {
  Step step;
  for (;;) {
    // Fragments joined earlier in this call stay counted in consumed, so the caller drops them
    // even when the frame after them is incomplete.
    std::span<char> rest = bytes.subspan(step.consumed);
    if (rest.size() < 2) return step;
    const auto b0 = static_cast<uint8_t>(rest[0]), b1 = static_cast<uint8_t>(rest[1]);
    const bool fin = b0 & 0x80;
    const uint8_t op = b0 & 0x0F;
    if (b0 & 0x70) return fail("WebSocket 帧使用了未协商的扩展位");
    size_t header = 2;
    uint64_t length = b1 & 0x7F;
    if (length == 126) {
      header = 4;
      if (rest.size() < header) return step;
      // The length is big-endian: 0x01 and 0x2C give 256 + 44 = 300, so an unmasked frame of that
      // length takes 304 bytes.
      length = (uint64_t{static_cast<uint8_t>(rest[2])} << 8) | static_cast<uint8_t>(rest[3]);
    } else if (length == 127) {
      header = 10;
      if (rest.size() < header) return step;
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<uint8_t>(rest[i]);
    }
    const bool masked = b1 & 0x80;
    if (masked) header += 4;

    const bool control = op & 0x8;
    if (control) {
      if (op != opcode::kClose && op != opcode::kPing && op != opcode::kPong) return fail("未知的 WebSocket 控制帧");
      if (!fin || length > 125) return fail("WebSocket 控制帧无效");
    } else {
      if (op != opcode::kContinuation && op != opcode::kText && op != opcode::kBinary)
        return fail("未知的 WebSocket 数据帧");
      // A continuation is valid only inside a fragmented message, a new text or binary frame only
      // outside one. Control frames may come between fragments and leave that state alone.
      if ((op == opcode::kContinuation) != inFragments_) return fail("WebSocket 分片顺序错误");
      if (length > kMaxMessage || fragments_.size() + length > kMaxMessage) return fail("WebSocket 消息过大");
    }
    if (rest.size() < header || rest.size() - header < length) {
      step.frameSize = header + static_cast<size_t>(length);
      return step;
    }

    char* payload = rest.data() + header;
    if (masked) {
      // Browsers never mask what they send; a peer that does is tolerated, not trusted more.
      uint8_t key[4];
      std::memcpy(key, payload - 4, 4);
      // Done only once the frame is complete, because unmasking the same bytes twice would mask
      // them again.
      xorMask(payload, length, key);
    }
    step.consumed += header + length;
    std::string_view body(payload, length);

    if (control) {
      step.kind = op == opcode::kClose ? Kind::Close : op == opcode::kPing ? Kind::Ping : Kind::Pong;
      step.payload = body;
      return step;
    }
    if (fin && !inFragments_) {
      step.kind = Kind::Message;
      step.payload = body;
      return step;
    }
    if (!inFragments_) fragments_.clear();
    fragments_.append(body);
    inFragments_ = !fin;
    if (fin) {
      step.kind = Kind::Message;
      // This view points into fragments_, which stays unchanged until the next fragmented message
      // begins.
      step.payload = fragments_;
      return step;
    }
  }
}

void appendClientFrame(std::string& out, uint8_t op, std::string_view payload, uint64_t& maskSeed) {
  const uint64_t n = payload.size();
  out += static_cast<char>(0x80 | op);
  if (n < 126) {
    out += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  // Advances the caller's seed, so the next frame derives its key from another value; threads must
  // not share a seed without locking.
  uint64_t z = (maskSeed += 0x9E3779B97F4A7C15ull);  // splitmix64
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  uint8_t key[4];
  std::memcpy(key, &z, 4);
  out.append(reinterpret_cast<const char*>(key), 4);
  size_t start = out.size();
  out.append(payload);
  xorMask(out.data() + start, n, key);
}

}  // namespace vn::cdp
