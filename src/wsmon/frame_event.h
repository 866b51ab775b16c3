#pragma once
// The DevTools side of a frame: the params of "Network.webSocketFrameReceived" and
// "Network.webSocketFrameSent" carry {"response": {"opcode": n, "payloadData": text}},
// where a binary message (opcode 2) arrives Base64-encoded.
#include <string>
#include <string_view>

namespace vn::wsmon {

inline constexpr int kOpcodeText = 1;
inline constexpr int kOpcodeBinary = 2;

// Decodes the binary message carried by an event's params into out. False when the params are
// not a JSON object of that shape, the message is not binary, or its Base64 is invalid.
bool binaryMessageOf(std::string_view params, std::string& out);

}  // namespace vn::wsmon
