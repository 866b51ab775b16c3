#include "accounts/task_logs.h"

#include "base/log.h"

namespace vn::accounts {

void TaskLogs::line(const std::string& id, std::string_view tag, const std::string& message) {
  std::string text = fmt::format("[{}] {} {}", tag, accounts_.labelOf(id), message);
  log::line(text);
  // A full queue drops the line there; the process log above still has it.
  (void)of(id)->Enqueue(std::move(text));
}

std::shared_ptr<pagelog::Log> TaskLogs::of(const std::string& id) {
  std::string label = accounts_.labelOf(id);  // the store is asked before mu_ is taken
  std::lock_guard lk(mu_);
  auto& log = logs_[label];
  if (!log) log = pagelog::Log::Open(dataDir_, label);
  return log;
}

}  // namespace vn::accounts
