#include "tiling/devtools_placement.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "base/json_read.h"
#include "cdp/client.h"

namespace vn::tiling {

Result<void> placeWindowCDP(cdp::Client& client, const ScreenRect& cell, double scale) {
  if (scale <= 0) scale = 1;
  auto target = client.SendTimeout("Browser.getWindowForTarget", nlohmann::json::object());
  if (!target) return fail(target.error());
  auto reply = jsonread::parse(*target);
  const nlohmann::json* id = reply ? jsonread::member(*reply, "windowId") : nullptr;
  if (!id) return fail("读取窗口 ID 失败: 回复里没有 windowId");
  auto windowId = jsonread::integer(*id, "windowId");
  if (!windowId) return failWrap("读取窗口 ID 失败", windowId.error());
  if (*windowId == 0) return fail("窗口 ID 为空");
  auto dip = [scale](int32_t v) { return static_cast<int64_t>(std::round(v / scale)); };
  nlohmann::json bounds = {{"left", dip(cell.left)},
                           {"top", dip(cell.top)},
                           {"width", dip(cell.width())},
                           {"height", dip(cell.height())},
                           {"windowState", "normal"}};
  auto placed = client.SendTimeout("Browser.setWindowBounds", {{"windowId", *windowId}, {"bounds", bounds}});
  if (!placed) return fail(placed.error());
  return {};
}

}  // namespace vn::tiling
