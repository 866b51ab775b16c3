#pragma once
// What the coordinator needs of the running accounts: which are online with a page (and
// whether each offers itself as a search node), and the few operations it performs in a game
// page. The composition root adapts the running accounts to this; tests give fake pages.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace vn::warzone {

// One account's game page. Every operation is bounded by its own time limit; callers may call
// from any thread at the same time.
class Page {
 public:
  virtual ~Page() = default;
  // Stamps window.__VN_WZ_HOST and takes every request out of window.__VN_WZJOB_OUT: a JSON
  // array text ("[]" when empty; one "__err" request when the page threw).
  virtual Result<std::string> takeOutbox() = 0;
  // The page engine's canScan(zone): JSON text (or an object's JSON) with ok, busy and why.
  virtual Result<std::string> canScan(int64_t zone) = 0;
  // The page engine's queryWindow({k, x, y}): the engine's answer text, or "E:" and a reason.
  virtual Result<std::string> queryWindow(int64_t zone, int64_t x, int64_t y) = 0;
  // Sets window.__VN_WZJOB to the status object: "0", or "E:" and a reason.
  virtual Result<std::string> writeStatus(const std::string& statusJson) = 0;
  // Appends the elements of a JSON array text to window.__VN_WZIN: "0:" and the new length,
  // or "E:" and a reason.
  virtual Result<std::string> appendResults(const std::string& arrayJson) = 0;
};

// A running account whose state is online and which has a page.
struct Target {
  std::string id;
  std::string label;
  bool engine = true;  // offers itself as a search node
  std::shared_ptr<Page> page;
};

class Pages {
 public:
  virtual ~Pages() = default;
  // Every online account with a page, in no particular order.
  virtual std::vector<Target> targets() = 0;
  // The page of an account while it is online, else null.
  virtual std::shared_ptr<Page> page(const std::string& id) = 0;
};

}  // namespace vn::warzone
