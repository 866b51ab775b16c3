#pragma once
// What Page.getLayoutMetrics says of the visible part of a page.
#include <optional>
#include <string_view>

namespace vn::pageview {

struct VisibleArea {
  double pageX = 0;  // where it starts in the document, CSS pixels
  double pageY = 0;
  double width = 0;  // CSS pixels, positive
  double height = 0;
};

// From the raw result of Page.getLayoutMetrics (cssVisualViewport, else the older
// visualViewport); nothing when the reply has no usable size.
std::optional<VisibleArea> readVisibleArea(std::string_view layoutMetrics);

}  // namespace vn::pageview
