#include "pageview/layout_size.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace vn::pageview {

namespace {

double numberOr(const nlohmann::json& obj, std::string_view key, double fallback) {
  const auto* v = jsonread::member(obj, key);
  if (!v || !v->is_number()) return fallback;
  double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

}  // namespace

std::optional<VisibleArea> readVisibleArea(std::string_view layoutMetrics) {
  auto reply = jsonread::parse<nlohmann::json>(layoutMetrics);
  if (!reply || !reply->is_object()) return std::nullopt;
  for (const char* key : {"cssVisualViewport", "visualViewport"}) {
    const auto* viewport = jsonread::member(*reply, key);
    if (!viewport || !viewport->is_object()) continue;
    VisibleArea area{.pageX = numberOr(*viewport, "pageX", 0),
                     .pageY = numberOr(*viewport, "pageY", 0),
                     .width = numberOr(*viewport, "clientWidth", 0),
                     .height = numberOr(*viewport, "clientHeight", 0)};
    if (area.width >= 1 && area.height >= 1) return area;
  }
  return std::nullopt;
}

}  // namespace vn::pageview
