// The page's live-view input turned into the DevTools command that plays it, and the inputs
// that are refused before anything reaches the page.
#include "pageview/live_input.h"

#include <gtest/gtest.h>

namespace vn::pageview {
namespace {

using json = nlohmann::json;

const FrameGeometry kFrame{.deviceWidth = 1000, .deviceHeight = 500};

TEST(LiveInputTest, EachKindOfInputBecomesItsCommand) {
  struct Case {
    const char* input;
    const char* method;
    const char* params;
  };
  const Case cases[] = {
      {R"({"kind":"mouse","type":"mousePressed","x":0.25,"y":0.5,"button":"left","clickCount":1})",
       "Input.dispatchMouseEvent",
       R"({"type":"mousePressed","x":250.0,"y":250.0,"button":"left","clickCount":1,"modifiers":0})"},
      {R"({"kind":"mouse","type":"mouseWheel","x":1,"y":0,"deltaX":0,"deltaY":-120,"modifiers":2})",
       "Input.dispatchMouseEvent",
       R"({"type":"mouseWheel","x":1000.0,"y":0.0,"button":"none","clickCount":0,"modifiers":2,"deltaX":0.0,"deltaY":-120.0})"},
      {R"({"kind":"key","type":"keyDown","key":"a","code":"KeyA","text":"a","windowsVirtualKeyCode":65,"modifiers":8})",
       "Input.dispatchKeyEvent",
       R"({"type":"keyDown","modifiers":8,"key":"a","code":"KeyA","text":"a","windowsVirtualKeyCode":65})"},
      {R"({"kind":"key","type":"keyUp","key":"Enter","code":"Enter","text":""})", "Input.dispatchKeyEvent",
       R"({"type":"keyUp","modifiers":0,"key":"Enter","code":"Enter"})"},
      {R"({"kind":"text","text":"你好"})", "Input.insertText", R"({"text":"你好"})"},
  };
  for (const auto& c : cases) {
    auto command = inputCommand(json::parse(c.input), kFrame);
    ASSERT_TRUE(command) << c.input << ": " << command.error().message();
    EXPECT_EQ(command->method, c.method) << c.input;
    EXPECT_EQ(command->params, json::parse(c.params)) << c.input;
  }
}

TEST(LiveInputTest, InputsThatDoNotFitAreRefusedInWords) {
  struct Case {
    const char* input;
    const char* refusal;
  };
  const Case cases[] = {
      {R"([1])", "输入应为对象"},
      {R"({"kind":"touch"})", "输入的 kind 应为 mouse、key 或 text，收到: touch"},
      {R"({"kind":"mouse","type":"mouseDragged","x":0,"y":0})", "输入的 type 不是鼠标事件: mouseDragged"},
      {R"({"kind":"mouse","type":"mousePressed","x":0,"y":0,"button":"back"})", "输入的 button 不是鼠标按键: back"},
      {R"({"kind":"mouse","type":"mousePressed","y":0})", "鼠标输入缺少 x 或 y"},
      {R"({"kind":"mouse","type":"mousePressed","x":"0.5","y":0})", "输入的 x 应为数字"},
      {R"({"kind":"mouse","type":"mousePressed","x":1.5,"y":0})", "输入的 x 超出范围: 1.5"},
      {R"({"kind":"mouse","type":"mouseWheel","x":0,"y":0,"deltaY":1e9})", "输入的 deltaY 超出范围: 1000000000.0"},
      {R"({"kind":"mouse","type":"mousePressed","x":0,"y":0,"clickCount":1.5})", "输入的 clickCount 应为整数"},
      {R"({"kind":"mouse","type":"mousePressed","x":0,"y":0,"modifiers":16})", "输入的 modifiers 应为 0 到 15 之间的整数"},
      {R"({"kind":"key","type":"press"})", "输入的 type 不是键盘事件: press"},
      {R"({"kind":"key","type":"keyDown","windowsVirtualKeyCode":300})",
       "输入的 windowsVirtualKeyCode 应为 0 到 255 之间的整数"},
      {R"({"kind":"text","text":""})", "输入法文本为空"},
  };
  for (const auto& c : cases) {
    auto command = inputCommand(json::parse(c.input), kFrame);
    ASSERT_FALSE(command) << c.input;
    EXPECT_EQ(command.error().message(), c.refusal) << c.input;
  }
}

}  // namespace
}  // namespace vn::pageview
