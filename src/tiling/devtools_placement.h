#pragma once
// Moving a browser window through the DevTools protocol, for a window the window system does
// not show us. The browser takes device-independent pixels, so the cell is divided by the
// desktop's scale.
#include "base/error.h"
#include "tiling/screen_rect.h"

namespace vn::cdp {
class Client;
}

namespace vn::tiling {

// scale ≤ 0 counts as 1. Errors: the client's, "窗口 ID 为空".
Result<void> placeWindowCDP(cdp::Client& client, const ScreenRect& cell, double scale);

}  // namespace vn::tiling
