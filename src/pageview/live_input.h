#pragma once
// The live view's input, as the page sends it, turned into the DevTools command that plays it
// on the account's page. Mouse points come as fractions of the shown frame and are placed on
// the page with that frame's geometry.
#include <nlohmann/json.hpp>

#include <string>

#include "base/error.h"
#include "pageview/input_scaling.h"

namespace vn::pageview {

struct InputCommand {
  std::string method;
  nlohmann::json params;
};

// {kind: "mouse"|"key"|"text", …}; refusals in words ("输入的 type 不是鼠标事件: …").
Result<InputCommand> inputCommand(const nlohmann::json& input, const FrameGeometry& frame);

}  // namespace vn::pageview
