#include "scheduler/edge_window.h"

#include <ctime>

#include "accounts/settings.h"
#include "base/time.h"

namespace vn::scheduler {

bool inWindow(std::chrono::system_clock::time_point now, std::string_view hhmm) {
  auto at = accounts::parseHHMM(hhmm);
  if (!at) return false;
  std::tm target = localTm(now);
  target.tm_hour = at->hour;
  target.tm_min = at->minute;
  target.tm_sec = 0;
  target.tm_isdst = -1;  // the offset in force at that time of day, not the one of `now`
  const std::time_t secs = std::mktime(&target);
  if (secs == static_cast<std::time_t>(-1)) return false;
  const auto start = std::chrono::system_clock::from_time_t(secs);
  return now >= start && now < start + kEdgeWindow;
}

}  // namespace vn::scheduler
