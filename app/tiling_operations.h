#pragma once
// The page's window operations: "自动排列" lays out the running accounts' windows.
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

using DesktopReady = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

// TileWindows → the sentence to show (never an error once the program is ready).
void bindTilingOperations(OperationTable& ops, DesktopReady ready);

}  // namespace vn::app
