#pragma once
// Where a point of a shown screencast frame lies on the page. The live view reports points as
// fractions of the picture it shows, so it needs to know nothing of the page's size; the
// frame's own metadata (as the browser sends it with each frame) turns them into the CSS
// pixels that Input.dispatchMouseEvent takes.
#include <nlohmann/json.hpp>

#include <optional>

namespace vn::pageview {

// The part of Page.screencastFrame's metadata that places the picture on the page. The
// picture covers the visible viewport below offsetTop: deviceWidth x deviceHeight device
// independent pixels, the page zoomed by pageScaleFactor and scrolled by scrollOffsetX/Y.
struct FrameGeometry {
  double deviceWidth = 0;
  double deviceHeight = 0;
  double pageScaleFactor = 1;
  double offsetTop = 0;
  double scrollOffsetX = 0;
  double scrollOffsetY = 0;
};

// The metadata object of a frame, or nothing when its sizes are missing or not positive.
std::optional<FrameGeometry> readFrameGeometry(const nlohmann::json& metadata);

struct PagePoint {
  // Relative to the viewport, in CSS pixels: what Input.dispatchMouseEvent takes.
  double viewportX = 0;
  double viewportY = 0;
  // The same point in the document (the page's own clientX + scroll).
  double documentX = 0;
  double documentY = 0;
};

// fx, fy: fractions of the frame's width and height, held to 0..1.
PagePoint toPagePoint(const FrameGeometry& frame, double fx, double fy);

// The page's visible size in CSS pixels as a frame shows it.
double pageWidthOf(const FrameGeometry& frame);
double pageHeightOf(const FrameGeometry& frame);

}  // namespace vn::pageview
