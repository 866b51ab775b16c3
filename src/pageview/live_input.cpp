#include "pageview/live_input.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/json_read.h"

namespace vn::pageview {

namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 4> kMouseTypes = {"mousePressed", "mouseReleased", "mouseMoved", "mouseWheel"};
constexpr std::array<std::string_view, 4> kButtons = {"left", "middle", "right", "none"};
constexpr std::array<std::string_view, 3> kKeyTypes = {"keyDown", "keyUp", "char"};
// Alt, Ctrl, Meta, Shift.
constexpr int64_t kModifierMask = 1 | 2 | 4 | 8;
// Far beyond any wheel or click a person makes; keeps a runaway number away from the browser.
constexpr double kMaxWheelDelta = 100000;
constexpr int64_t kMaxClickCount = 10;

template <size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& allowed) {
  for (auto a : allowed)
    if (value == a) return true;
  return false;
}

Result<double> numberIn(const json& input, std::string_view key, double min, double max, double fallback) {
  const auto* v = jsonread::member(input, key);
  if (!v) return fallback;
  if (!v->is_number()) return failf("输入的 {} 应为数字", key);
  double d = v->get<double>();
  if (!std::isfinite(d) || d < min || d > max) return failf("输入的 {} 超出范围: {}", key, v->dump());
  return d;
}

Result<int64_t> modifiersOf(const json& input) {
  const auto* v = jsonread::member(input, "modifiers");
  if (!v) return 0;
  auto m = jsonread::integer(*v, "输入的 modifiers", 0, kModifierMask);
  if (!m) return fail(m.error());
  return *m;
}

Result<InputCommand> mouseCommand(const json& input, const FrameGeometry& frame) {
  std::string type = jsonread::textOr(input, "type");
  if (!oneOf(type, kMouseTypes)) return failf("输入的 type 不是鼠标事件: {}", type);
  std::string button = jsonread::textOr(input, "button", "none");
  if (!oneOf(button, kButtons)) return failf("输入的 button 不是鼠标按键: {}", button);
  auto x = numberIn(input, "x", 0, 1, -1);
  auto y = numberIn(input, "y", 0, 1, -1);
  if (!x) return fail(x.error());
  if (!y) return fail(y.error());
  if (*x < 0 || *y < 0) return fail("鼠标输入缺少 x 或 y");
  auto deltaX = numberIn(input, "deltaX", -kMaxWheelDelta, kMaxWheelDelta, 0);
  auto deltaY = numberIn(input, "deltaY", -kMaxWheelDelta, kMaxWheelDelta, 0);
  if (!deltaX) return fail(deltaX.error());
  if (!deltaY) return fail(deltaY.error());
  int64_t clicks = 0;
  if (const auto* c = jsonread::member(input, "clickCount")) {
    auto n = jsonread::integer(*c, "输入的 clickCount", 0, kMaxClickCount);
    if (!n) return fail(n.error());
    clicks = *n;
  }
  auto modifiers = modifiersOf(input);
  if (!modifiers) return fail(modifiers.error());
  const PagePoint at = toPagePoint(frame, *x, *y);
  json params = {{"type", type},
                 {"x", at.viewportX},
                 {"y", at.viewportY},
                 {"button", button},
                 {"clickCount", clicks},
                 {"modifiers", *modifiers}};
  if (type == "mouseWheel") {
    params["deltaX"] = *deltaX;
    params["deltaY"] = *deltaY;
  }
  return InputCommand{"Input.dispatchMouseEvent", std::move(params)};
}

Result<InputCommand> keyCommand(const json& input) {
  std::string type = jsonread::textOr(input, "type");
  if (!oneOf(type, kKeyTypes)) return failf("输入的 type 不是键盘事件: {}", type);
  auto modifiers = modifiersOf(input);
  if (!modifiers) return fail(modifiers.error());
  json params = {{"type", type}, {"modifiers", *modifiers}};
  for (const char* key : {"key", "code", "text"}) {
    std::string value = jsonread::textOr(input, key);
    if (!value.empty()) params[key] = value;
  }
  if (const auto* code = jsonread::member(input, "windowsVirtualKeyCode")) {
    auto vk = jsonread::integer(*code, "输入的 windowsVirtualKeyCode", 0, 255);
    if (!vk) return fail(vk.error());
    params["windowsVirtualKeyCode"] = *vk;
  }
  return InputCommand{"Input.dispatchKeyEvent", std::move(params)};
}

Result<InputCommand> textCommand(const json& input) {
  std::string text = jsonread::textOr(input, "text");
  if (text.empty()) return fail("输入法文本为空");
  return InputCommand{"Input.insertText", {{"text", text}}};
}

}  // namespace

Result<InputCommand> inputCommand(const json& input, const FrameGeometry& frame) {
  if (!input.is_object()) return fail("输入应为对象");
  std::string kind = jsonread::textOr(input, "kind");
  if (kind == "mouse") return mouseCommand(input, frame);
  if (kind == "key") return keyCommand(input);
  if (kind == "text") return textCommand(input);
  return failf("输入的 kind 应为 mouse、key 或 text，收到: {}", kind);
}

}  // namespace vn::pageview
