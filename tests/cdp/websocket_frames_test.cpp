/*
 * Builds WebSocket frames byte by byte and runs them through the frame reader in pieces of
 * different sizes. The reader must give the same messages and control frames wherever the reads
 * break, join fragments, and refuse streams that break the protocol. Frames made for sending are
 * read back by the same loop, so the two directions check each other.
 */
#include "cdp/websocket_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xor_mask.h"

namespace vn::cdp {
namespace {

using Kind = FrameReader::Kind;

// A frame as a server writes it; `mask` gives it a key as a (misbehaving) peer might.
std::string serverFrame(uint8_t first, std::string_view payload, bool mask = false) {
  std::string f(1, static_cast<char>(first));
  const uint8_t maskBit = mask ? 0x80 : 0;
  const uint64_t n = payload.size();
  // Lengths under 126 sit in the second byte itself. Larger ones put a marker there, 126 or 127,
  // and follow it with 2 or 8 bytes, highest first: 300 becomes 126, 0x01, 0x2C.
  if (n < 126) {
    f += static_cast<char>(maskBit | n);
  } else if (n <= 0xFFFF) {
    f += static_cast<char>(maskBit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(maskBit | 127);
    for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
  }
  std::string body(payload);
  if (mask) {
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(reinterpret_cast<const char*>(key), 4);
    // Masking is an XOR with the repeating key, done in place on the copy, so applying it again
    // restores the payload.
    xorMask(body.data(), body.size(), key);
  }
  return f + body;
}

struct Taken {
  Kind kind;
  std::string payload;
  bool operator==(const Taken&) const = default;
};

// Feeds the stream in pieces of `piece` bytes, as reads would deliver it, keeping unconsumed
// bytes in front like the connection's buffer does. Returns what came out, and whether the
// stream was refused.
std::pair<std::vector<Taken>, bool> readAll(const std::string& stream, size_t piece) {
  // One reader serves the whole stream because it carries the state of an unfinished fragmented
  // message from call to call. The piece size must be above zero or the loop never advances.
  FrameReader reader;
  std::vector<Taken> out;
  std::string buffer;
  for (size_t at = 0; at < stream.size(); at += piece) {
    buffer += stream.substr(at, piece);
    for (;;) {
      auto step = reader.next(std::span<char>(buffer.data(), buffer.size()));
      if (!step) return {out, false};
      // Copied before the erase, which moves the buffer's bytes and would spoil a payload that
      // still points into them.
      std::string payload(step->payload);
      buffer.erase(0, step->consumed);
      // Without a kind there is nothing more to take until further bytes arrive. The erase comes
      // first so that bytes already consumed are not offered again.
      if (!step->kind) break;
      out.push_back({*step->kind, payload});
    }
  }
  return {out, true};
}

TEST(FrameReader, TakesMessagesAndControlFramesWhateverTheReadBoundaries) {
  const std::string big(70000, 'b'), medium(300, 'm');
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Taken> expected;
  };
  // In the first byte, 0x80 marks the final frame and the low four bits are the opcode: 0x01
  // starts a text message, 0x00 continues it and 0x80 ends it. The ping comes out before the
  // message it interrupts. A close payload starts with a two-byte code, here 1000; its literal is
  // split because the b of "bye" would otherwise count as a hex digit.
  const std::vector<Case> cases = {
      {"short, 16-bit and 64-bit lengths",
       serverFrame(0x81, "{}") + serverFrame(0x81, medium) + serverFrame(0x82, big),
       {{Kind::Message, "{}"}, {Kind::Message, medium}, {Kind::Message, big}}},
      {"empty message", serverFrame(0x81, ""), {{Kind::Message, ""}}},
      {"fragments with a ping between them",
       serverFrame(0x01, "ab") + serverFrame(0x89, "p") + serverFrame(0x00, "cd") + serverFrame(0x80, "ef") +
           serverFrame(0x81, "next"),
       {{Kind::Ping, "p"}, {Kind::Message, "abcdef"}, {Kind::Message, "next"}}},
      {"masked by the peer", serverFrame(0x81, "hidden", true), {{Kind::Message, "hidden"}}},
      {"pong and close", serverFrame(0x8A, "") + serverFrame(0x88, "\x03\xe8" "bye"),
       {{Kind::Pong, ""}, {Kind::Close, "\x03\xe8" "bye"}}},
  };
  for (const auto& c : cases) {
    for (size_t piece : {c.stream.size(), size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      auto [taken, ok] = readAll(c.stream, piece);
      EXPECT_TRUE(ok);
      EXPECT_EQ(taken, c.expected);
    }
  }
}

TEST(FrameReader, RefusesWhatBreaksTheProtocol) {
  // 0xC1 has the reserved bit 0x40 set, and 0x09 is a ping without the final bit. The last case is
  // a bare header announcing 2^32 bytes, so it must be refused before any payload arrives; its
  // size is given explicitly because the literal contains zero bytes.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"reserved bit", serverFrame(0xC1, "x")},
      {"unknown data opcode", serverFrame(0x83, "x")},
      {"unknown control opcode", serverFrame(0x8B, "")},
      {"fragmented control frame", serverFrame(0x09, "x")},
      {"control frame over 125 bytes", serverFrame(0x89, std::string(126, 'p'))},
      {"continuation without a start", serverFrame(0x80, "x")},
      {"new message inside fragments", serverFrame(0x01, "a") + serverFrame(0x81, "b")},
      {"length beyond the limit", std::string("\x81\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10)},
  };
  for (const auto& [name, stream] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(readAll(stream, stream.size()).second);
  }
}

TEST(FrameReader, AnIncompleteFrameTellsItsWholeSize) {
  std::string frame = serverFrame(0x81, std::string(100000, 'x'));
  FrameReader reader;
  // The first 1000 bytes include the whole header, 2 bytes plus 8 of length, so the full size of
  // 100010 is already known.
  auto step = reader.next(std::span<char>(frame.data(), 1000));
  ASSERT_TRUE(step);
  EXPECT_FALSE(step->kind);
  // Nothing is consumed, so the caller keeps these bytes and adds to them.
  EXPECT_EQ(step->consumed, 0u);
  EXPECT_EQ(step->frameSize, frame.size());
}

TEST(ClientFrame, IsMaskedAndDecodesBackToThePayload) {
  uint64_t seed = 42;
  // Sizes on both sides of each change in the length field: 125 and 126, then 65535 and 65536.
  for (size_t n : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(n);
    std::string payload(n, 'q');
    std::string frame;
    appendClientFrame(frame, opcode::kText, payload, seed);
    // Two header bytes and a four-byte mask key are the least a client frame can have, reached
    // with the empty payload.
    ASSERT_GE(frame.size(), 6u);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x81);
    EXPECT_TRUE(static_cast<uint8_t>(frame[1]) & 0x80);
    auto [taken, ok] = readAll(frame, frame.size());
    ASSERT_TRUE(ok);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].payload, payload);
  }
}

}  // namespace
}  // namespace vn::cdp
