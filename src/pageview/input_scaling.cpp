#include "pageview/input_scaling.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/json_read.h"

namespace vn::pageview {

namespace {

std::optional<double> finiteNumber(const nlohmann::json& obj, std::string_view key) {
  const auto* v = jsonread::member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  double d = v->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

double clampedFraction(double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; }

}  // namespace

std::optional<FrameGeometry> readFrameGeometry(const nlohmann::json& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  FrameGeometry g;
  auto width = finiteNumber(metadata, "deviceWidth");
  auto height = finiteNumber(metadata, "deviceHeight");
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  g.deviceWidth = *width;
  g.deviceHeight = *height;
  // A missing or nonsensical zoom is the page at its normal size.
  if (auto scale = finiteNumber(metadata, "pageScaleFactor"); scale && *scale > 0) g.pageScaleFactor = *scale;
  g.offsetTop = finiteNumber(metadata, "offsetTop").value_or(0);
  g.scrollOffsetX = finiteNumber(metadata, "scrollOffsetX").value_or(0);
  g.scrollOffsetY = finiteNumber(metadata, "scrollOffsetY").value_or(0);
  return g;
}

// The picture starts at offsetTop on the screen but shows the viewport from its top, so a
// point of the picture needs no offset; the zoom turns device pixels into CSS pixels, and
// the scroll moves viewport points into the document.
PagePoint toPagePoint(const FrameGeometry& frame, double fx, double fy) {
  PagePoint p;
  p.viewportX = clampedFraction(fx) * frame.deviceWidth / frame.pageScaleFactor;
  p.viewportY = clampedFraction(fy) * frame.deviceHeight / frame.pageScaleFactor;
  p.documentX = p.viewportX + frame.scrollOffsetX;
  p.documentY = p.viewportY + frame.scrollOffsetY;
  return p;
}

double pageWidthOf(const FrameGeometry& frame) { return frame.deviceWidth / frame.pageScaleFactor; }
double pageHeightOf(const FrameGeometry& frame) { return frame.deviceHeight / frame.pageScaleFactor; }

}  // namespace vn::pageview
