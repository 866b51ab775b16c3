/*
 * Routes a line through the task logs for a stored account, and otherwise, or with either service
 * unset, to logf.
 */
#include "batch/batch_services.h"

#include "base/log.h"

namespace vn::batch {

void BatchServices::accountLine(const std::string& id, std::string_view tag, const std::string& text) const {
  if (logs && accounts && accounts->find(id)) {
    logs->line(id, tag, text);
  } else {
    logf("[{}] {} {}", tag, id, text);
  }
}

}  // namespace vn::batch
