// Stopping accounts: one (the user's, or any stop path's with the record it expects), or all.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdp/client.h"
#include "chrome/manager.h"
#include "service/service.h"

namespace vn::service {

namespace {

// Under the service lock: the record leaves the map, its tasks learn it, its connection ends.
void retire(Runtime& rt) {
  rt.stopped.request_stop();
  if (rt.client) (void)rt.client->Close();
}

}  // namespace

Result<void> Service::StopAccount(const std::string& id) {
  cancelRelogin(id);
  return stopAccount(id, nullptr);
}

Result<void> Service::stopAccount(const std::string& id, const std::shared_ptr<Runtime>& expected) {
  bool removed = false;
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it != runtimes_.end()) {
      if (expected && it->second != expected) return {};
      retire(*it->second);
      runtimes_.erase(it);
      removed = true;
    }
  }
  auto stopped = chrome_->Stop(id);
  if (removed) logAcc(id, "停止", "已停止");
  tryInstallPendingForAccount(id);
  return stopped;
}

void Service::StopAll() {
  cancelAllRelogins();
  std::vector<std::string> ids;
  {
    std::unique_lock lk(mu_);
    for (auto& [id, rt] : runtimes_) {
      retire(*rt);
      ids.push_back(id);
    }
    runtimes_.clear();
  }
  std::vector<std::pair<int, std::string>> ordered;
  ordered.reserve(ids.size());
  for (auto& id : ids) ordered.emplace_back(accountOrder(id), std::move(id));
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, id] : ordered) (void)chrome_->Stop(id);
  chrome_->StopAll();
  for (const auto& [order, id] : ordered) logAcc(id, "停止", "已停止");
  tryInstallAllPending();
}

}  // namespace vn::service
