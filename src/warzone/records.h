#pragma once
// The records of a warzone search: the windows and requests a page hands over, the jobs and
// engines the coordinator keeps, the status it writes back, and the answer of one window
// query. Jobs and engines belong to the coordinator's task alone.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "warzone/page.h"

namespace vn::warzone {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr int64_t kMaxCoordinate = 2000;
inline constexpr size_t kMaxWindows = 2000;

// One map window of a job.
struct Window {
  int64_t x = 0;
  int64_t y = 0;
  // "12_7": identifies the window in duplicate checks and retry counts.
  std::string key() const;
  bool operator==(const Window&) const = default;
};

// One request taken from a page's outbox.
struct Request {
  std::string id;
  std::string action;  // "start", "stop", "__err"
  int64_t k = 0;
  int64_t gapMs = 0;
  std::vector<Window> windows;
  std::string why;  // "__err" only
};

// The outbox reply: a JSON array of requests. Unknown keys are ignored and missing ones take
// the zero value; a key of the wrong type spoils the whole reply, as does anything that is not
// an array of objects.
Result<std::vector<Request>> decodeRequests(std::string_view text);

// An engine account taking part in the active job.
struct Engine {
  std::string id;
  std::string label;
  std::shared_ptr<Page> page;  // fixed when the engine was chosen
  bool busy = false;
  SteadyTime nextAt{};
  int fails = 0;  // failed windows in a row
  bool dead = false;
  int count = 0;  // windows handed to it
};

struct Job {
  std::string id;
  std::string requester;
  std::string reqLabel;
  int64_t k = 0;
  std::chrono::milliseconds gap{0};
  std::deque<Window> pending;  // taken from the front, retries go to the back
  std::unordered_map<std::string, int> tries;
  int total = 0;
  int done = 0;
  int fails = 0;
  std::vector<std::shared_ptr<Engine>> engines;
  std::string phase;
  std::string why;
  SteadyTime startedAt{};
  std::optional<SteadyTime> deadline;
  std::deque<std::string> pendingOut;  // result objects as JSON texts
  std::optional<SteadyTime> lastStatus;
  std::optional<SteadyTime> lastPushOK;

  int processed() const { return done + fails; }
  std::vector<std::string> names() const;
};

// What the requesting page learns about its job (window.__VN_WZJOB).
struct Status {
  std::string id = {};
  std::string phase = {};
  int done = 0;
  int total = 0;
  int engines = 0;
  std::vector<std::string> names = {};
  std::string why = {};
  int64_t at = 0;

  // Keys in the order id, phase, done, total, engines, names, why, at; names and why are left
  // out when empty.
  std::string toJson() const;
};

// The answer of one window query, from its task to the coordinator.
struct Completion {
  std::string jobId = {};
  std::shared_ptr<Engine> engine = {};  // identifies the record; the task never reads it
  Window win = {};
  std::string raw = {};  // the page's reply, empty when the evaluation failed
  std::string err = {};  // the evaluation's error, empty when it succeeded
};

}  // namespace vn::warzone
