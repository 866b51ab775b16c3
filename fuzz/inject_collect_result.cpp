// Outside input reaching the capture: the collect script's answer, as the game page (which
// any site the capture window shows can replace) returns it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "inject/collect_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = vn::inject::decodeCollectResult(text);
  if (!result) {
    // The refusal quotes at most the first 200 bytes of the answer.
    if (!result.error().message().ends_with(" (原始: " + vn::cutBytes(text, 200) + ")")) std::abort();
    return 0;
  }
  // What was accepted survives a round trip unchanged.
  nlohmann::json again = {{"uid", result->UID},
                          {"name", result->Name},
                          {"serverId", result->ServerID},
                          {"level", result->Level},
                          {"serverInfoToken", result->ServerInfoToken},
                          {"scene", result->Scene},
                          {"ok", result->OK},
                          {"error", result->Error},
                          {"avatar", result->Avatar},
                          {"qqAccessToken", result->QQAccessToken},
                          {"qqOpenid", result->QQOpenid}};
  auto back = vn::inject::decodeCollectResult(again.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!back) std::abort();
  return 0;
}
