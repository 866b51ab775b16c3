#pragma once
// The page's calls into running accounts' game pages:
//   LibEval(id, expression)  the JSON text of {ok, value | error} from the page's operations
//                            library; logged before and after, the result cut to 200 bytes
//   LibReady(id)             whether that library can take calls
//   WsStats(id)              {total, stats: {command name: inbound frames}}
//   WsRecent(id, n)          the newest n frames, oldest first; null when nothing watches
#include <functional>
#include <memory>

#include "app/operation_table.h"
#include "base/error.h"
#include "desktop/desktop.h"

namespace vn::app {

using DesktopReady = std::function<Result<std::shared_ptr<desktop::Desktop>>()>;

void bindPageBridgeOperations(OperationTable& ops, DesktopReady ready);

// How much of a LibEval result the log line shows.
inline constexpr size_t kLibEvalLogBytes = 200;

}  // namespace vn::app
