// What the page views read from outside: the live view's input as the user interface sends it,
// a screencast frame's metadata and a layout reply from the browser. The input is tried as
// each. A mouse command always lands inside the frame, and sizes read are always positive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_read.h"
#include "pageview/input_scaling.h"
#include "pageview/layout_size.h"
#include "pageview/live_input.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vn::pageview;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto area = readVisibleArea(input)) require(area->width >= 1 && area->height >= 1);

  auto parsed = vn::jsonread::parse<nlohmann::json>(input);
  if (!parsed) return 0;
  FrameGeometry frame{.deviceWidth = 800, .deviceHeight = 600};
  if (auto g = readFrameGeometry(*parsed)) {
    require(g->deviceWidth > 0 && g->deviceHeight > 0 && g->pageScaleFactor > 0);
    frame = *g;
  }
  if (auto command = inputCommand(*parsed, frame)) {
    if (command->method == "Input.dispatchMouseEvent") {
      const double x = command->params["x"].get<double>(), y = command->params["y"].get<double>();
      require(std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0);
      require(x <= pageWidthOf(frame) * (1 + 1e-9) && y <= pageHeightOf(frame) * (1 + 1e-9));
    }
    (void)command->params.dump();
  }
  return 0;
}
