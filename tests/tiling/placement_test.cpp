// The arithmetic of a placement: frame corrections on both systems, the DevTools fallback's
// device-independent pixels and the desktop scale read from the X resources.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "cdp/client.h"
#include "support/loopback/fake_cdp_peer.h"
#include "tiling/devtools_placement.h"
#include "tiling/frame_inset.h"
#include "tiling/linux/x11_screens.h"

namespace vn::tiling {
namespace {

using nlohmann::json;
using testsupport::FakeCdpPeer;

// The two corrections go opposite ways: growing makes the rectangle larger than the cell, so that
// the invisible border falls outside it, while shrinking leaves room for the frame drawn around
// the client.
TEST(FrameInset, CorrectionsFillTheCellWithTheVisibleFrame) {
  const ScreenRect cell{100, 0, 740, 520};
  // Windows: an 8-pixel invisible border left, right and bottom, none on top.
  const Inset border{8, 0, 8, 8};
  ASSERT_TRUE(plausible(border));
  // Left and top are subtracted, right and bottom added: 100 - 8 = 92, 740 + 8 = 748 and 520 + 8 =
  // 528; the top stays at 0.
  const ScreenRect outer = growByInset(cell, border);
  EXPECT_EQ(outer, (ScreenRect{92, 0, 748, 528}));
  EXPECT_EQ(outer.width(), cell.width() + 16);
  EXPECT_EQ(outer.height(), cell.height() + 8);
  // X11: a frame of 1 pixel with a 20-pixel title bar around the client.
  EXPECT_EQ(shrinkByInset(cell, {1, 20, 1, 1}), (ScreenRect{101, 20, 739, 519}));

  struct Case {
    Inset inset;
    bool ok;
  };
  // A side may be 0 to 64 inclusive; a single side outside that range rejects the whole inset,
  // even with the other three at 0.
  const Case cases[] = {{{0, 0, 0, 0}, true},    {{64, 64, 64, 64}, true}, {{65, 0, 0, 0}, false},
                        {{0, 0, 0, 65}, false},   {{-1, 0, 0, 0}, false},  {{0, 0, 70, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(plausible(c.inset), c.ok) << c.inset.left << "," << c.inset.right;
}

// The larger left and top and the smaller right and bottom win. Rectangles that do not meet give
// the default rectangle, not an inverted one running from 200 to 100.
TEST(FrameInset, IntersectionOfWorkAreaAndMonitor) {
  EXPECT_EQ(intersect({0, 40, 2560, 800}, {1280, 0, 2560, 800}), (ScreenRect{1280, 40, 2560, 800}));
  EXPECT_EQ(intersect({0, 0, 100, 100}, {200, 0, 300, 100}), ScreenRect{});
}

TEST(DevToolsPlacement, SendsTheCellInDeviceIndependentPixels) {
  std::vector<json> bounds;
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    const std::string method = command["method"];
    if (method == "Browser.getWindowForTarget") {
      p.reply(command["id"], {{"windowId", 7}, {"bounds", json::object()}});
    } else {
      // Stored before the reply goes out, so the parameters are already there when a placement
      // that got its answer returns.
      bounds.push_back(command["params"]);
      p.reply(command["id"], json::object());
    }
  });
  auto client = cdp::Dial(Context(), peer.url());
  ASSERT_TRUE(client) << client.error().message();
  struct Case {
    ScreenRect cell;
    double scale;
    json sent;
  };
  // Width and height come from the cell's own extent, not from the rounded edges. In the second
  // case the height is 5 / 2 = 2.5 → 3, whereas the bottom 10 / 2 = 5 less the rounded top 3 would
  // give 2.
  const Case cases[] = {
      // 144 DPI: 960 / 1.5 = 640, 520 / 1.5 = 346.67 → 347.
      {{0, 0, 960, 520}, 1.5, {{"left", 0}, {"top", 0}, {"width", 640}, {"height", 347}}},
      // Halves round away from zero; a scale of 0 counts as 1.
      {{-3, 5, 2, 10}, 2.0, {{"left", -2}, {"top", 3}, {"width", 3}, {"height", 3}}},
      {{10, 20, 30, 40}, 0.0, {{"left", 10}, {"top", 20}, {"width", 20}, {"height", 20}}},
  };
  for (const auto& c : cases) ASSERT_TRUE(placeWindowCDP(**client, c.cell, c.scale));
  ASSERT_EQ(bounds.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    json expected = cases[i].sent;
    expected["windowState"] = "normal";
    EXPECT_EQ(bounds[i]["windowId"], 7);
    EXPECT_EQ(bounds[i]["bounds"], expected) << i;
  }
}

// One peer plays both failures: while the flag is set the lookup succeeds with an unusable id 0,
// afterwards the same lookup is refused.
TEST(DevToolsPlacement, AWindowIdOfZeroOrABrowserErrorFails) {
  bool zero = true;
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    if (command["method"] == "Browser.getWindowForTarget" && zero) {
      p.reply(command["id"], {{"windowId", 0}});
    } else {
      p.replyError(command["id"], -32000, "Browser window not found");
    }
  });
  auto client = cdp::Dial(Context(), peer.url());
  ASSERT_TRUE(client);
  auto none = placeWindowCDP(**client, {0, 0, 10, 10}, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "窗口 ID 为空");
  zero = false;
  auto refused = placeWindowCDP(**client, {0, 0, 10, 10}, 1);
  ASSERT_FALSE(refused);
  // A substring is enough here, as the message may wrap the browser's own text.
  EXPECT_NE(refused.error().message().find("Browser window not found"), std::string::npos) << refused.error().message();
}

// The browser's answer is read without trusting its shape: only a whole number is a window id.
TEST(DevToolsPlacement, AWindowIdThatIsNoWholeNumberIsRefusedInWords) {
  struct Case {
    json reply;
    std::string error;
  };
  const Case cases[] = {
      {{{"windowId", "7"}}, "读取窗口 ID 失败: windowId 应为整数"},
      {{{"windowId", 1.5}}, "读取窗口 ID 失败: windowId 应为整数"},
      {{{"windowId", 1e19}}, "读取窗口 ID 失败: windowId 超出整数范围"},
      {{{"bounds", json::object()}}, "读取窗口 ID 失败: 回复里没有 windowId"},
  };
  size_t next = 0;
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    if (command["method"] == "Browser.getWindowForTarget") p.reply(command["id"], cases[next].reply);
    else p.reply(command["id"], json::object());
  });
  auto client = cdp::Dial(Context(), peer.url());
  ASSERT_TRUE(client);
  for (next = 0; next < std::size(cases); ++next) {
    auto placed = placeWindowCDP(**client, {0, 0, 10, 10}, 1);
    ASSERT_FALSE(placed) << cases[next].reply.dump();
    EXPECT_EQ(placed.error().message(), cases[next].error);
  }
}

TEST(XftDpi, ReadFromTheResourceDatabase) {
  struct Case {
    const char* text;
    double dpi;
  };
  // The key has to match as a whole, on whichever line it stands; the final newline is optional. A
  // missing key or a value that is no number reads as 0.
  const Case cases[] = {
      {"Xft.dpi:\t144\n", 144},
      {"Xcursor.size:\t24\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi: 96", 96},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpis:\t144\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(x11::xftDpiIn(c.text), c.dpi) << c.text;
}

}  // namespace
}  // namespace vn::tiling
