#include "app/resume_operations.h"

namespace vn::app {

void bindResumeOperations(OperationTable& ops, DesktopReady ready) {
  ops.add("CancelResume", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("CancelResume", args); !none) return fail(none.error());
    auto desktop = ready();
    if (!desktop) return fail(desktop.error());
    (*desktop)->CancelResume();
    return Json(nullptr);
  });
}

}  // namespace vn::app
