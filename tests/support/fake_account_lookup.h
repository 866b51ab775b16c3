/*
 * Keeps accounts in insertion order and their settings in a separate map by id, both behind one
 * mutex, so a test can change them while a component reads from another thread. Reads hand out
 * copies, which later changes do not touch. Labels and orders are worked out from the account on
 * each call.
 */
#pragma once
// Stored accounts held in memory, for components that only read them (batches, the schedule,
// the health journal).
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts/account_lookup.h"

namespace vn::testsupport {

class FakeAccountLookup : public accounts::AccountLookup {
 public:
  // order <= 0: no place; profileDir empty: the id labels the account.
  void add(const std::string& id, int order, const std::string& profileDir = "") {
    std::lock_guard lk(mu_);
    account::Account a;
    a.ID = id;
    a.Order = order;
    a.ProfileDir = profileDir;
    accounts_.push_back(std::move(a));
  }
  // An account as given (uid, name and all).
  void add(account::Account a) {
    // Ids are not checked for duplicates: list() shows both entries, while find() returns the one
    // added first.
    std::lock_guard lk(mu_);
    accounts_.push_back(std::move(a));
  }
  // Settings stay in the map, so an account added again under the same id gets them back.
  void remove(const std::string& id) {
    std::lock_guard lk(mu_);
    std::erase_if(accounts_, [&](const account::Account& a) { return a.ID == id; });
  }
  void setSettings(const std::string& id, accounts::Settings s) {
    std::lock_guard lk(mu_);
    settings_[id] = std::move(s);
  }

  std::vector<account::Account> list() const override {
    std::lock_guard lk(mu_);
    auto out = accounts_;
    // The stable sort keeps accounts with equal places, including all those without one, in the
    // order they were added.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return place(a) < place(b); });
    return out;
  }
  std::optional<account::Account> find(const std::string& id) const override {
    std::lock_guard lk(mu_);
    for (const auto& a : accounts_) {
      if (a.ID == id) return a;
    }
    return std::nullopt;
  }
  std::optional<account::Account> findByUID(std::string_view uid) const override {
    std::lock_guard lk(mu_);
    for (const auto& a : accounts_) {
      if (a.UID == uid) return a;
    }
    return std::nullopt;
  }
  accounts::Settings settingsOf(const std::string& id) const override {
    std::lock_guard lk(mu_);
    auto it = settings_.find(id);
    return it == settings_.end() ? accounts::Settings::defaults() : it->second;
  }
  // Takes no lock itself, because find() locks the mutex and it is not recursive. An unknown id is
  // its own label.
  std::string labelOf(const std::string& id) const override {
    auto a = find(id);
    return a && !a->ProfileDir.empty() ? a->ProfileDir : id;
  }
  int orderOf(const std::string& id) const override {
    auto a = find(id);
    return a ? place(*a) : accounts::kUnplacedOrder;
  }

 private:
  // An order of 3 stays 3, while 0 and -1 both become kUnplacedOrder.
  static int place(const account::Account& a) { return a.Order > 0 ? a.Order : accounts::kUnplacedOrder; }

  mutable std::mutex mu_;
  std::vector<account::Account> accounts_;
  std::unordered_map<std::string, accounts::Settings> settings_;
};

}  // namespace vn::testsupport
