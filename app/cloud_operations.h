#pragma once
// The page's operations for the cloud service and the client settings: sign-in, sign-out and
// status, the server address, the account sync and the user's answers to what it found, and
// the browser and window-mode settings.
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

using ReadyDesktop = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

// Also binds bindDeletedElsewhereOperations.
void bindCloudOperations(OperationTable& ops, ReadyDesktop ready);
// RemoveDeletedElsewhere (id, deleteProfile), KeepDeletedElsewhere (id), AcknowledgeSyncNotice (kind).
void bindDeletedElsewhereOperations(OperationTable& ops, ReadyDesktop ready);

}  // namespace vn::app
