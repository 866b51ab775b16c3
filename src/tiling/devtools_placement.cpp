/*
 * Moves a window in two DevTools round trips, the first asking for the id of the client's window
 * and the second setting its bounds, and returns at the first error so that no bounds go out
 * without an id.
 */
#include "tiling/devtools_placement.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "cdp/client.h"

namespace vn::tiling {

Result<void> placeWindowCDP(cdp::Client& client, const ScreenRect& cell, double scale) {
  if (scale <= 0) scale = 1;
  auto target = client.SendTimeout("Browser.getWindowForTarget", nlohmann::json::object());
  if (!target) return fail(target.error());
  int64_t windowId = 0;
  try {
    windowId = nlohmann::json::parse(*target).at("windowId").get<int64_t>();
  } catch (const nlohmann::json::exception& e) {
    return failf("读取窗口 ID 失败: {}", e.what());
  }
  if (windowId == 0) return fail("窗口 ID 为空");
  // At scale 1.5 a cell from 960 to 1920 becomes left 640, width 640; position and size are
  // rounded separately.
  auto dip = [scale](int32_t v) { return static_cast<int64_t>(std::round(v / scale)); };
  nlohmann::json bounds = {{"left", dip(cell.left)},
                           {"top", dip(cell.top)},
                           {"width", dip(cell.width())},
                           {"height", dip(cell.height())},
                           {"windowState", "normal"}};
  auto placed = client.SendTimeout("Browser.setWindowBounds", {{"windowId", windowId}, {"bounds", bounds}});
  if (!placed) return fail(placed.error());
  return {};
}

}  // namespace vn::tiling
