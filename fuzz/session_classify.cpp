// Session classification meets whatever the game server (or anything posing as it) sends:
// the input is read as a JSON kick-out body, as protobuf login-answer bytes of both formats,
// and as a whole game message that goes through the session watch's verdict.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sessions/session_classify.h"
#include "wsmon/commands.h"

using namespace vn::sessions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ByteSpan bytes(data, size);

  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    classifyKickOut(value);
    statusFromMap(value);
    toInt64(value);
  }
  classifyKickOut(nlohmann::json(std::string(text)));  // the body as a JSON string holding text

  for (std::uint64_t field : {1, 2, 15}) {
    pbIntField(bytes, field);
    pbBytesField(bytes, field);
  }
  for (int format : {1, 2}) parsePBStatus(format, bytes);

  // As a whole message, under each watched command in turn.
  if (auto frame = vn::wsmon::decodeFrame(text, vn::wsmon::kDirIn, 0)) {
    for (int32_t cmd : {vn::wsmon::kCmdLogin, vn::wsmon::kCmdUserDisconnect, vn::wsmon::kCmdPushKickOut,
                        vn::wsmon::kCmdPushRestartGame}) {
      frame->Cmd = cmd;
      classifySessionFrame(*frame);
    }
  }
  return 0;
}
