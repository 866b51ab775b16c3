#include "app/batch_operations.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace vn::app {

namespace {

Result<void> argumentCount(std::string_view name, const Json& args, size_t wanted) {
  if (args.size() != wanted) return failf("调用 {} 需要 {} 个参数，收到 {} 个", name, wanted, args.size());
  return {};
}

// The only argument of a selection operation: the account ids.
Result<std::vector<std::string>> idsArgument(std::string_view name, const Json& args) {
  if (auto count = argumentCount(name, args, 1); !count) return fail(count.error());
  try {
    return args[0].get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return failf("调用 {} 的参数类型不对: {}", name, e.what());
  }
}

}  // namespace

void bindBatchOperations(OperationTable& ops, DesktopAccess ready) {
  ops.add("StartAll", [ready](const Json& args) -> Result<Json> {
    if (auto count = argumentCount("StartAll", args, 0); !count) return fail(count.error());
    auto desk = ready();
    if (!desk) return fail(desk.error());
    logf("[StartAll] 收到请求");
    (*desk)->batch().StartAll();
    return Json(nullptr);
  });
  // The selection operations: one argument, the account ids.
  const auto bindSelection = [&](const char* name, void (batch::Batch::*run)(std::vector<std::string>)) {
    ops.add(name, [ready, name, run](const Json& args) -> Result<Json> {
      auto ids = idsArgument(name, args);
      if (!ids) return fail(ids.error());
      auto desk = ready();
      if (!desk) return fail(desk.error());
      logf("[{}] 收到请求: {} 个", name, ids->size());
      ((*desk)->batch().*run)(std::move(*ids));
      return Json(nullptr);
    });
  };
  bindSelection("StartAccounts", &batch::Batch::StartAccounts);
  bindSelection("StopAccounts", &batch::Batch::StopAccounts);
}

}  // namespace vn::app
