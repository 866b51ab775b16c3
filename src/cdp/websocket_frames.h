#pragma once
// The client's side of WebSocket framing: frames as a browser sends them (unmasked, maybe
// fragmented, with pings and a closing frame among them) taken apart in place, and masked
// frames put together for sending. Reading many gathered messages out of one large receive
// buffer is what keeps a busy connection at one system call per wake-up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn::cdp {

namespace opcode {
inline constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
}  // namespace opcode

class FrameReader {
 public:
  // A message larger than this ends the connection rather than the process's memory.
  static constexpr uint64_t kMaxMessage = uint64_t{1} << 30;

  enum class Kind { Message, Ping, Pong, Close };

  struct Step {
    size_t consumed = 0;        // bytes the caller may drop from the front of its buffer
    std::optional<Kind> kind;   // nothing yet: more bytes are needed
    std::string_view payload;   // valid until the next call or until the buffer changes
    size_t frameSize = 0;       // when more bytes are needed: the whole next frame, if known
  };

  // Takes the next whole message or control frame from the front of `bytes` (which it may
  // unmask in place). A message in fragments is gathered across calls. Errors are protocol
  // violations; the connection cannot go on after one.
  Result<Step> next(std::span<char> bytes);

 private:
  std::string fragments_;
  bool inFragments_ = false;
};

// Appends one final, masked client frame. `maskSeed` is advanced; the masks only have to be
// unpredictable to page scripts between us and the peer, and on loopback there are none.
void appendClientFrame(std::string& out, uint8_t opcode, std::string_view payload, uint64_t& maskSeed);

}  // namespace vn::cdp
