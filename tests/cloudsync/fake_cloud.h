#pragma once
// An in-memory cloud for the sync's tests: the user's rows, the calls made, calls that fail,
// and a hook inside the listing.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cloud/api_error.h"
#include "cloud/cloud_session.h"

namespace vn::cloudsync {

using cloud::CloudAccount;
using nlohmann::json;

inline constexpr const char* kServer = "https://cloud.test";

// A cloud record of user 7 on kServer that has seen these uids.
inline std::string seenRecord(const std::vector<std::string>& uids) {
  return json{{"v", 2}, {"server", kServer}, {"user_id", 7}, {"uids", uids}}.dump();
}

class FakeCloud : public cloud::SignedInAccounts {
 public:
  int64_t CloudUserID() override { return userId; }

  Result<cloud::CloudAccountList> CloudListAccountsInfo() override {
    const int now = ++inList;
    int seen = maxInList.load();
    while (now > seen && !maxInList.compare_exchange_weak(seen, now)) {
    }
    note("list");
    if (duringList) duringList();
    --inList;
    std::lock_guard lk(mu);
    if (failList) return fail(cloud::apiError("服务器内部错误", 500));
    return cloud::CloudAccountList{rows, deleted, userId, server};
  }
  Result<void> CloudCreateAccount(const CloudAccount& a) override {
    note("create " + a.UID);
    std::lock_guard lk(mu);
    if (failing.contains(a.UID)) return fail("上传失败");
    created.push_back(a);
    CloudAccount stored = a;
    stored.ID = "r" + std::to_string(created.size()) + "-" + a.UID;  // the service names its rows
    rows.push_back(stored);
    return {};
  }
  Result<void> CloudUpdateAccount(const std::string& id, const json& patch) override {
    note("update " + id);
    std::lock_guard lk(mu);
    if (failing.contains(id)) return fail("更新失败");
    patches[id] = patch;
    return {};
  }
  Result<void> CloudDeleteAccount(const std::string& id) override {
    note("delete " + id);
    std::lock_guard lk(mu);
    if (failing.contains(id)) return fail("删除失败");
    std::erase_if(rows, [&](const CloudAccount& r) { return r.ID == id; });
    return {};
  }

  std::vector<std::string> callList() {
    std::lock_guard lk(mu);
    return calls;
  }

  std::mutex mu;
  int64_t userId = 7;
  std::string server = kServer;
  bool failList = false;
  std::vector<CloudAccount> rows;
  std::vector<cloud::CloudDeletion> deleted;
  std::set<std::string> failing;  // uids (create) or row ids (update, delete)
  std::vector<std::string> calls;
  std::vector<CloudAccount> created;
  std::map<std::string, json> patches;
  std::function<void()> duringList;
  std::atomic<int> inList{0}, maxInList{0};

 private:
  void note(std::string call) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(call));
  }
};

inline CloudAccount row(std::string id, std::string uid, int64_t expiry, int64_t lastLogin = 0, std::string name = "云") {
  CloudAccount r;
  r.ID = std::move(id);
  r.UID = std::move(uid);
  r.Name = std::move(name);
  r.ServerID = "7";
  r.ServerInfoToken = "cloud-token-" + r.UID;
  r.TokenExpireAt = expiry;
  r.LastLoginAt = lastLogin;
  return r;
}

inline account::Account local(std::string uid, int64_t expiry, int64_t lastLogin = 0) {
  account::Account a;
  a.UID = std::move(uid);
  a.Name = "本地";
  a.ServerID = "7";
  a.ServerInfoToken = "local-token-" + a.UID;
  a.TokenExpireAt = expiry;
  a.LastLoginAt = lastLogin;
  return a;
}

}  // namespace vn::cloudsync
