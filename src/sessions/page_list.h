#pragma once
// The page targets of a browser that has just opened its debugging port. A fresh browser may
// list no page for a moment, so the list is asked for a few times.
#include <vector>

#include "base/error.h"
#include "cdp/discovery.h"

namespace vn::sessions {

// Errors: the last attempt's, or "无可用页面".
Result<std::vector<cdp::PageInfo>> listPagesWithRetry(int port);

}  // namespace vn::sessions
