#pragma once
// Clock readings in the two forms the program keeps: Unix milliseconds for stored records,
// local calendar text for log lines, file names and times of day.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace vn {

using Clock = std::chrono::system_clock;

int64_t nowUnixMs();
int64_t toUnixMs(Clock::time_point t);
Clock::time_point fromUnixMs(int64_t ms);

std::tm localTm(Clock::time_point t);
// strftime over the local time of t.
std::string formatLocal(Clock::time_point t, const char* strftimeFormat);
// "YYYY-MM-DD".
std::string localDate(Clock::time_point t = Clock::now());
// "YYYY-MM-DD HH:MM:SS".
std::string localDateTime(Clock::time_point t = Clock::now());

}  // namespace vn
