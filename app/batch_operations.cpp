#include "app/batch_operations.h"

#include <string>
#include <vector>

#include "base/log.h"

namespace vn::app {

void bindBatchOperations(OperationTable& ops, DesktopAccess ready) {
  ops.add("StartAll", [ready](const Json& args) -> Result<Json> {
    if (auto none = readArguments<>("StartAll", args); !none) return fail(none.error());
    auto desk = ready();
    if (!desk) return fail(desk.error());
    logf("[StartAll] 收到请求");
    (*desk)->batch().StartAll();
    return Json(nullptr);
  });
  // The selection operations: one argument, the account ids.
  const auto bindSelection = [&](const char* name, void (batch::Batch::*run)(std::vector<std::string>)) {
    ops.add(name, [ready, name, run](const Json& args) -> Result<Json> {
      auto ids = readArguments<std::vector<std::string>>(name, args);
      if (!ids) return fail(ids.error());
      auto desk = ready();
      if (!desk) return fail(desk.error());
      auto& [list] = *ids;
      logf("[{}] 收到请求: {} 个", name, list.size());
      ((*desk)->batch().*run)(std::move(list));
      return Json(nullptr);
    });
  };
  bindSelection("StartAccounts", &batch::Batch::StartAccounts);
  bindSelection("StopAccounts", &batch::Batch::StopAccounts);
}

}  // namespace vn::app
