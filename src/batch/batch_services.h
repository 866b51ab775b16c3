#pragma once
// What batch starts and stops are given: who starts and stops accounts, the stored accounts,
// their task logs, where each account's browser runs and the clock every pause goes through.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "accounts/account_lookup.h"
#include "accounts/task_logs.h"
#include "base/clock.h"
#include "sessions/account_runner.h"

namespace vn::batch {

struct BatchServices {
  std::shared_ptr<sessions::AccountRunner> runner;
  std::shared_ptr<const accounts::AccountLookup> accounts;
  std::shared_ptr<accounts::TaskLogs> logs;
  // The process id of the account's live browser; 0 when it has none.
  std::function<int(const std::string& id)> browserPid;
  std::shared_ptr<TimeSource> clock = vn::clock();

  // "[tag] label text" into the process log and, for a stored account, its task log; an id
  // the store does not know (an account removed meanwhile) gets no task log of its own.
  void accountLine(const std::string& id, std::string_view tag, const std::string& text) const;
};

}  // namespace vn::batch
