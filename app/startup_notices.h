#pragma once
// The notices GetEnv hands the page: what the user should know about the state the program
// found at start-up, each {kind, message}; the page shows them as warnings to close.
#include <vector>

#include "app/operation_table.h"
#include "base/notice.h"
#include "desktop/desktop.h"

namespace vn::app {

// Asked at every GetEnv, so a notice ends once its cause is mended (new credentials imported).
std::vector<Notice> startupNotices(desktop::Desktop& desk);

// [{kind, message}, …] in the given order.
Json noticesJson(const std::vector<Notice>& notices);

}  // namespace vn::app
