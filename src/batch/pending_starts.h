#pragma once
// The accounts one running batch has yet to start. A stop of all accounts, or of a selection,
// takes its accounts back: the batch starts none of them any more, and ends early once
// nothing is left for it to start.
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vn::batch {

class PendingStarts {
 public:
  explicit PendingStarts(const std::vector<std::string>& ids);

  // The batch is about to start the id: false when a stop took it back.
  bool take(const std::string& id);
  // The start of the id taken last has returned: false when a stop asked for it meanwhile
  // (the batch then stops it again).
  bool keep(const std::string& id);
  // Takes back every id not started yet that `which` accepts, and the one being started;
  // how many that were. Once nothing is left the batch's pauses are cut short.
  size_t withdraw(const std::function<bool(const std::string&)>& which);
  // Ends the batch before its next account, whatever it still holds.
  void cancel();
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  mutable std::mutex mu_;  // guards the fields below
  std::multiset<std::string> waiting_;
  std::string current_;
  bool currentWithdrawn_ = false;
  std::stop_source stop_;
};

}  // namespace vn::batch
