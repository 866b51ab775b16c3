#pragma once
// Fixed local moments for journal tests: files are named by local date.
#include <chrono>
#include <cstdint>
#include <ctime>

#include "base/time.h"

namespace vn::testing {

inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline int64_t localMs(int year, int month, int day, int hour, int minute = 0) {
  return toUnixMs(localTime(year, month, day, hour, minute));
}

}  // namespace vn::testing
