#pragma once
// The DevTools side of a frame: the params of "Network.webSocketFrameReceived" and
// "Network.webSocketFrameSent" carry {"response": {"opcode": n, "payloadData": text}},
// where a binary message (opcode 2) arrives Base64-encoded.
#include <string>
#include <string_view>

namespace vn::wsmon {

inline constexpr int kOpcodeText = 1;
inline constexpr int kOpcodeBinary = 2;

// Decodes the binary message carried by an event's params into out, and (when asked) the
// socket's "requestId" ("" when missing). False when the params are not a JSON object of that
// shape, the message is not binary, or its Base64 is invalid.
bool binaryMessageOf(std::string_view params, std::string& out, std::string* requestId = nullptr);

}  // namespace vn::wsmon

namespace vn::wsmon {

// The socket named by the params of "Network.webSocketCreated" ({"requestId", "url"}) or
// "Network.webSocketClosed" ({"requestId"}); a missing member reads as "".
struct SocketEvent {
  std::string requestId;
  std::string url;
};
SocketEvent socketEventOf(std::string_view params);

// The params of "Page.frameNavigated" are about the page's main frame (one without a parent).
bool isMainFrameNavigation(std::string_view params);

}  // namespace vn::wsmon
