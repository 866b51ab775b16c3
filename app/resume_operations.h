#pragma once
// The page's answer to the restore of the last run: CancelResume() (the notice's "取消恢复")
// starts none of the accounts not started yet, now or after a later restart.
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

using DesktopReady = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

void bindResumeOperations(OperationTable& ops, DesktopReady ready);

}  // namespace vn::app
