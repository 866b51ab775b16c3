// The frame path meets whatever the page's sockets carry: the input is tried as the params of a
// DevTools frame event, as a decoded binary message, and (Base64-encoded) as the payload of a
// well-formed event, which must then be recorded exactly like the message itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "wsmon/frame.h"
#include "wsmon/monitor.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkFrame(std::string_view message, const vn::wsmon::Frame& f) {
  using namespace vn::wsmon;
  const bool whole = f.Len > 0 && message.size() - kHeaderSize >= static_cast<size_t>(f.Len);
  require(f.Raw.size() == (whole ? static_cast<size_t>(f.Len) : 0));
  require(f.Raw == message.substr(kHeaderSize, f.Raw.size()));
  if (!whole) require(f.Format == 0 && f.JSON.empty());
  if (f.hasJSON()) {
    require(f.Format == kFormatJSON);
    require(f.unmaskedBody().substr(1) == f.JSON);
    require(f.parseJSON().has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::wsmon;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto asParams = std::make_shared<Monitor>(4);
  asParams->onFrameReceived(input);
  asParams->onFrameSent(input);
  for (const Frame& f : asParams->Recent(0)) require(f.Dir == kDirIn || f.Dir == kDirOut);

  auto direct = decodeFrame(input, kDirIn, 1);
  require(direct.has_value() == (size >= kHeaderSize));
  if (direct) checkFrame(input, *direct);

  Monitor viaEvent(4);
  nlohmann::json params = {{"response", {{"opcode", 2}, {"payloadData", vn::base64::encode(input)}}}};
  viaEvent.onFrameReceived(params.dump());
  auto recorded = viaEvent.Recent(0);
  require(recorded.size() == (direct ? 1u : 0u));
  if (direct) {
    recorded[0].At = direct->At;
    require(recorded[0] == *direct);
    require(viaEvent.Stats().at(direct->Cmd) == 1);
  }
  return 0;
}
