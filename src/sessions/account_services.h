#pragma once
// What every component that works on accounts' browsers is given: the accounts (to read and
// to record), their task logs, the browser manager, where the injection assets are looked
// for (besides the program's own folders) and the clock every wait goes through.
#include <memory>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/account_records.h"
#include "accounts/task_logs.h"
#include "base/clock.h"

namespace vn::chrome {
class Manager;
}

namespace vn::sessions {

struct AccountServices {
  std::shared_ptr<const accounts::AccountLookup> accounts;
  std::shared_ptr<accounts::AccountRecords> records;
  std::shared_ptr<accounts::TaskLogs> logs;
  std::shared_ptr<chrome::Manager> browsers;
  std::string dataDir;
  std::shared_ptr<TimeSource> clock = vn::clock();
};

}  // namespace vn::sessions
