/*
 * Converts clock readings to Unix milliseconds and back, and formats them as local calendar text
 * through localTm() and strftime().
 */
#include "base/time.h"

namespace vn {

int64_t toUnixMs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

int64_t nowUnixMs() { return toUnixMs(Clock::now()); }

Clock::time_point fromUnixMs(int64_t ms) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)));
}

std::tm localTm(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
#ifdef _WIN32
  // Both variants fill the caller's own tm, not a shared static one, but take their arguments in
  // opposite order.
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return tm;
}

std::string formatLocal(Clock::time_point t, const char* strftimeFormat) {
  std::tm tm = localTm(t);
  char buf[128];
  // strftime() returns 0 when the result does not fit buf, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  return std::string(buf, n);
}

std::string localDate(Clock::time_point t) { return formatLocal(t, "%Y-%m-%d"); }
std::string localDateTime(Clock::time_point t) { return formatLocal(t, "%Y-%m-%d %H:%M:%S"); }

}  // namespace vn
