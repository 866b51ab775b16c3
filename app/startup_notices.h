#pragma once
// The notices GetEnv hands the page: what the user should know about the state the program
// found at start-up, each {kind, message}; the page shows them as warnings to close.
#include <vector>

#include "app/operation_table.h"
#include "base/notice.h"

namespace vn::app {

// [{kind, message}, …] in the given order.
Json noticesJson(const std::vector<Notice>& notices);

}  // namespace vn::app
