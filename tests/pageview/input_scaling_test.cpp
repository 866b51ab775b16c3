// Frame fractions placed on the page with the frame's own metadata, as a table.
#include "pageview/input_scaling.h"

#include <gtest/gtest.h>

namespace vn::pageview {
namespace {

using json = nlohmann::json;

TEST(InputScalingTest, FractionsOfTheFrameBecomeViewportAndDocumentPixels) {
  struct Case {
    const char* what;
    FrameGeometry frame;
    double fx, fy;
    PagePoint expected;
  };
  const Case cases[] = {
      {"plain page, centre", {1280, 720, 1, 0, 0, 0}, 0.5, 0.5, {640, 360, 640, 360}},
      {"corners", {1280, 720, 1, 0, 0, 0}, 1, 1, {1280, 720, 1280, 720}},
      {"origin", {1280, 720, 1, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
      {"zoomed in twice", {1000, 600, 2, 0, 0, 0}, 0.5, 0.5, {250, 150, 250, 150}},
      {"scrolled", {800, 600, 1, 0, 100, 250}, 0.25, 0.5, {200, 300, 300, 550}},
      {"zoomed and scrolled", {800, 600, 2, 0, 10, 20}, 1, 1, {400, 300, 410, 320}},
      // The picture begins below the top controls and shows the viewport from its top.
      {"top controls", {400, 700, 1, 56, 0, 0}, 0.5, 0.5, {200, 350, 200, 350}},
      {"beyond the frame is held to its edge", {800, 600, 1, 0, 0, 0}, 1.5, -0.2, {800, 0, 800, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PagePoint p = toPagePoint(c.frame, c.fx, c.fy);
    EXPECT_DOUBLE_EQ(p.viewportX, c.expected.viewportX);
    EXPECT_DOUBLE_EQ(p.viewportY, c.expected.viewportY);
    EXPECT_DOUBLE_EQ(p.documentX, c.expected.documentX);
    EXPECT_DOUBLE_EQ(p.documentY, c.expected.documentY);
  }
}

TEST(InputScalingTest, MetadataWithoutAUsableSizeGivesNoGeometry) {
  struct Case {
    const char* metadata;
    bool usable;
    double scale;
  };
  const Case cases[] = {
      {R"({"deviceWidth":800,"deviceHeight":600,"pageScaleFactor":1.5,"offsetTop":0})", true, 1.5},
      {R"({"deviceWidth":800,"deviceHeight":600})", true, 1},
      {R"({"deviceWidth":800,"deviceHeight":600,"pageScaleFactor":0})", true, 1},
      {R"({"deviceWidth":800,"deviceHeight":600,"pageScaleFactor":"2"})", true, 1},
      {R"({"deviceWidth":0,"deviceHeight":600})", false, 0},
      {R"({"deviceWidth":-5,"deviceHeight":600})", false, 0},
      {R"({"deviceWidth":"800","deviceHeight":600})", false, 0},
      {R"({"deviceHeight":600})", false, 0},
      {R"([800,600])", false, 0},
  };
  for (const auto& c : cases) {
    auto g = readFrameGeometry(json::parse(c.metadata));
    ASSERT_EQ(g.has_value(), c.usable) << c.metadata;
    if (g) {
      EXPECT_DOUBLE_EQ(g->pageScaleFactor, c.scale) << c.metadata;
      EXPECT_DOUBLE_EQ(pageWidthOf(*g), 800 / c.scale) << c.metadata;
    }
  }
}

}  // namespace
}  // namespace vn::pageview
