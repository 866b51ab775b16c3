#pragma once
// One account's health over a window of time, worked out from its journal: when it was online,
// how its sessions ended, and the last reason.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "health/event.h"

namespace vn::health {

struct OnlineSpan {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const OnlineSpan&) const = default;
};

struct CloseMark {
  int64_t at = 0;
  std::string kind;
  std::string reason;
  bool operator==(const CloseMark&) const = default;
};

struct AccountHealth {
  std::vector<OnlineSpan> spans;       // clipped to the window, oldest first
  int64_t onlineMs = 0;                // the spans' total
  std::map<std::string, int> closes;   // by close kind, closes inside the window
  std::vector<CloseMark> marks;        // every close inside the window, oldest first
  std::optional<CloseMark> lastClose;  // the latest close inside the window
};

// events: in time order, possibly starting before the window (they give the state at its
// start) and going on after it (they end the sessions open at its end). An online session that the journal never saw close (the program was killed) ends
// with the last event recorded for it; one still open at the end of the journal runs until
// `now` when runningNow says so.
AccountHealth summarise(const std::vector<Event>& events, int64_t from, int64_t to, bool runningNow, int64_t now);

}  // namespace vn::health
