#include "app/tiling_operations.h"

#include "base/log.h"

namespace vn::app {

void bindTilingOperations(OperationTable& ops, DesktopReady ready) {
  ops.add("TileWindows", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("TileWindows", args); !none) return fail(none.error());
    auto desktop = ready();
    if (!desktop) {
      logf("[TileWindows] 未就绪: {}", desktop.error());
      return fail(desktop.error());
    }
    return Json((*desktop)->TileWindows());
  });
}

}  // namespace vn::app
