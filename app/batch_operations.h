#pragma once
// "全部启动" / "全部停止" on the page: starting every account or a selection one after another,
// and stopping a selection.
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

// The program's components, or why there are none.
using DesktopAccess = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

// StartAll(), StartAccounts(ids) and StopAccounts(ids).
void bindBatchOperations(OperationTable& ops, DesktopAccess ready);

}  // namespace vn::app
