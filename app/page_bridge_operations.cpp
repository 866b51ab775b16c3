#include "app/page_bridge_operations.h"

#include "app/known_account.h"
#include "base/log.h"
#include "base/strings.h"

namespace vn::app {

namespace {

class PageBridgeOperations {
 public:
  explicit PageBridgeOperations(DesktopReady ready) : ready_(std::move(ready)) {}

  Result<std::string> LibEval(std::string id, std::string expression) {
    auto desktop = ready_();
    if (!desktop) {
      logf("[LibEval] 未就绪: {}", desktop.error());
      return fail(desktop.error());
    }
    logf("[LibEval] {}: {}", id, expression);
    auto result = (*desktop)->pageBridge().LibEval(id, expression);
    if (!result) {
      logf("[LibEval] 失败: {}", result.error());
      return result;
    }
    logf("[LibEval] 结果: {}", cutBytes(*result, kLibEvalLogBytes));
    return result;
  }

  Result<bool> LibReady(std::string id) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    return (*desktop)->pageBridge().LibReady(id);
  }

  Result<Json> WsStats(std::string id) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    return (*desktop)->pageBridge().WsStats(id);
  }

  Result<Json> WsRecent(std::string id, int n) {
    auto desktop = readyFor(id);
    if (!desktop) return fail(desktop.error());
    return (*desktop)->pageBridge().WsRecent(id, n);
  }

 private:
  Result<std::shared_ptr<desktop::Desktop>> readyFor(const std::string& id) const { return readyForKnown(ready_, id); }

  DesktopReady ready_;
};

}  // namespace

void bindPageBridgeOperations(OperationTable& ops, DesktopReady ready) {
  auto bridge = std::make_shared<PageBridgeOperations>(std::move(ready));
  ops.bind("LibEval", bridge, &PageBridgeOperations::LibEval);
  ops.bind("LibReady", bridge, &PageBridgeOperations::LibReady);
  ops.bind("WsStats", bridge, &PageBridgeOperations::WsStats);
  ops.bind("WsRecent", bridge, &PageBridgeOperations::WsRecent);
}

}  // namespace vn::app
