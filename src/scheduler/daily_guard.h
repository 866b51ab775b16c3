#pragma once
// Once-per-day marks of one kind of edge (starts or stops): which times of day have already
// been acted on for each account today. Nothing is kept across program runs.
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vn::scheduler {

class DailyGuard {
 public:
  // True exactly once per (account, day, time of day). A claim for a new day forgets the
  // account's marks of earlier days.
  bool claim(const std::string& id, const std::string& day, const std::string& at);
  // Forgets the account's marks.
  void clear(const std::string& id);
  // Forgets the marks of every account not in `present`.
  void prune(const std::unordered_set<std::string>& present);
  // Accounts with marks.
  size_t size() const;

 private:
  struct Entry {
    std::string day;  // "YYYY-MM-DD", local
    std::unordered_set<std::string> at;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> last_;
};

}  // namespace vn::scheduler
