#include "batch/account_order.h"

#include <algorithm>
#include <utility>

namespace vn::batch {

int accountOrder(const accounts::AccountLookup& accounts, const std::string& id) {
  const int order = accounts.orderOf(id);
  return order > 0 ? order : accounts::kUnplacedOrder;
}

void sortIDsByOrder(const accounts::AccountLookup& accounts, std::vector<std::string>& ids) {
  // Each id's order is read once: the store takes its lock for every lookup.
  std::vector<std::pair<int, std::string>> keyed;
  keyed.reserve(ids.size());
  for (auto& id : ids) keyed.emplace_back(accountOrder(accounts, id), std::move(id));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = std::move(keyed[i].second);
}

}  // namespace vn::batch
