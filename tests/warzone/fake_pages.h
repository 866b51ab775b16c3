#pragma once
// Game pages for the coordinator's tests: each keeps an outbox the test fills, answers probes
// and window queries as the test says, and records what the coordinator wrote into it.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "warzone/page.h"

namespace vn::warzone::testing {

using json = nlohmann::json;

class FakePage final : public Page {
 public:
  using Query = std::function<Result<std::string>(int64_t k, int64_t x, int64_t y)>;

  // Requests the page's task engine posts; taken out at the next collection.
  void post(json request) {
    std::lock_guard lk(mu_);
    outbox_.push_back(std::move(request));
  }
  void setScan(Result<std::string> reply) {
    std::lock_guard lk(mu_);
    scan_ = std::move(reply);
  }
  void setQuery(Query query) {
    std::lock_guard lk(mu_);
    query_ = std::move(query);
  }
  // While refusing, status or result writes answer "E:…" as a busy or broken page would.
  void refuseStatuses(bool refuse) {
    std::lock_guard lk(mu_);
    refuseStatuses_ = refuse;
  }
  void refuseResults(bool refuse) {
    std::lock_guard lk(mu_);
    refuseResults_ = refuse;
  }

  std::vector<json> statuses() const {
    std::lock_guard lk(mu_);
    return statuses_;
  }
  json lastStatus() const {
    std::lock_guard lk(mu_);
    return statuses_.empty() ? json() : statuses_.back();
  }
  // The results written into the page, batch by batch.
  std::vector<json> batches() const {
    std::lock_guard lk(mu_);
    return batches_;
  }
  std::vector<json> results() const {
    std::vector<json> all;
    for (const auto& batch : batches())
      for (const auto& r : batch) all.push_back(r);
    return all;
  }
  int queries() const {
    std::lock_guard lk(mu_);
    return queries_;
  }
  // While held, an outbox read waits for the release: a page slower than the collection.
  void holdOutbox(bool hold) {
    std::lock_guard lk(mu_);
    outboxHeld_ = hold;
    outboxReleased_.notify_all();
  }
  int outboxReads() const {
    std::lock_guard lk(mu_);
    return outboxReads_;
  }

  // Page
  Result<std::string> takeOutbox() override {
    std::unique_lock lk(mu_);
    ++outboxReads_;
    outboxReleased_.wait(lk, [&] { return !outboxHeld_; });
    json taken = json::array();
    for (auto& r : outbox_) taken.push_back(std::move(r));
    outbox_.clear();
    return taken.dump();
  }
  Result<std::string> canScan(int64_t) override {
    std::lock_guard lk(mu_);
    return scan_;
  }
  Result<std::string> queryWindow(int64_t k, int64_t x, int64_t y) override {
    Query query;
    {
      std::lock_guard lk(mu_);
      ++queries_;
      query = query_;
    }
    if (query) return query(k, x, y);
    return json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array({{{"x", x}, {"y", y}}})}}.dump();
  }
  Result<std::string> writeStatus(const std::string& statusJson) override {
    std::lock_guard lk(mu_);
    if (refuseStatuses_) return std::string("E:页面忙");
    statuses_.push_back(json::parse(statusJson));
    return std::string("0");
  }
  Result<std::string> appendResults(const std::string& arrayJson) override {
    std::lock_guard lk(mu_);
    if (refuseResults_) return std::string("E:payload 不是数组");
    batches_.push_back(json::parse(arrayJson));
    return "0:" + std::to_string(batches_.back().size());
  }

 private:
  mutable std::mutex mu_;
  std::vector<json> outbox_;
  Result<std::string> scan_ = std::string(R"({"ok":true,"busy":false,"why":""})");
  Query query_;
  bool refuseStatuses_ = false;
  bool refuseResults_ = false;
  int queries_ = 0;
  bool outboxHeld_ = false;
  int outboxReads_ = 0;
  std::condition_variable outboxReleased_;
  std::vector<json> statuses_;
  std::vector<json> batches_;
};

class FakePages final : public Pages {
 public:
  std::shared_ptr<FakePage> add(const std::string& id, bool engine = true) {
    std::lock_guard lk(mu_);
    auto page = std::make_shared<FakePage>();
    accounts_[id] = {page, engine, true};
    order_.push_back(id);
    return page;
  }
  void setOnline(const std::string& id, bool online) {
    std::lock_guard lk(mu_);
    accounts_.at(id).online = online;
  }

  std::vector<Target> targets() override {
    std::lock_guard lk(mu_);
    std::vector<Target> out;
    for (const auto& id : order_) {
      const auto& a = accounts_.at(id);
      if (a.online) out.push_back({id, "L" + id, a.engine, a.page});
    }
    return out;
  }
  std::shared_ptr<Page> page(const std::string& id) override {
    std::lock_guard lk(mu_);
    auto it = accounts_.find(id);
    return it != accounts_.end() && it->second.online ? it->second.page : nullptr;
  }

 private:
  struct Account {
    std::shared_ptr<FakePage> page;
    bool engine = true;
    bool online = true;
  };
  std::mutex mu_;
  std::map<std::string, Account> accounts_;
  std::vector<std::string> order_;
};

}  // namespace vn::warzone::testing
