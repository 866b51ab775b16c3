#pragma once
// Each account's task log (logs/<label>/YYYY-MM-DD.log), opened on first use and kept for the
// life of this object, and the account log lines that go both there and to the process log.
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "accounts/account_lookup.h"
#include "pagelog/log.h"

namespace vn::accounts {

class TaskLogs {
 public:
  TaskLogs(std::string dataDir, const AccountLookup& accounts) : dataDir_(std::move(dataDir)), accounts_(accounts) {}

  // "[tag] label message" into the process log and, without waiting, the account's task log.
  template <class... A>
  void log(const std::string& id, std::string_view tag, fmt::format_string<A...> f, A&&... args) {
    line(id, tag, fmt::format(f, std::forward<A>(args)...));
  }
  void line(const std::string& id, std::string_view tag, const std::string& message);

  std::shared_ptr<pagelog::Log> of(const std::string& id);

  // Appends a browser's whole kept error output, under a line saying which browser and what
  // became of it, to browser-YYYY-MM-DD.log in the account's log folder. A failed write is
  // logged to the process log.
  void saveBrowserOutput(const std::string& id, int pid, const std::string& outcome, const std::string& output);

 private:
  const std::string dataDir_;
  const AccountLookup& accounts_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<pagelog::Log>> logs_;  // by account label
};

}  // namespace vn::accounts
