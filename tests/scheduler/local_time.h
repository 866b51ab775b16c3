#pragma once
// Times of day for schedule tests: local time on a June day of 2024, far from any clock change.
#include <chrono>
#include <ctime>

namespace vn::scheduler::testtime {

inline std::chrono::system_clock::time_point localTime(int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace vn::scheduler::testtime
