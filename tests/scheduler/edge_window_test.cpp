#include "scheduler/edge_window.h"

#include <gtest/gtest.h>

#include "local_time.h"

namespace vn::scheduler {
namespace {

using namespace std::chrono_literals;
using testtime::localTime;

TEST(EdgeWindow, TwoMinutesFromTheTimeOfDayOnTheSameDate) {
  struct Case {
    const char* at;
    std::chrono::system_clock::time_point now;
    bool open;
  };
  const Case cases[] = {
      {"08:00", localTime(12, 7, 59, 59), false},
      {"08:00", localTime(12, 8, 0, 0), true},
      {"08:00", localTime(12, 8, 1, 59) + 999ms, true},
      {"08:00", localTime(12, 8, 2, 0), false},
      {"08:00", localTime(13, 8, 0, 30), true},  // every day
      {"00:00", localTime(13, 0, 0, 0), true},
      // The window is not carried over midnight.
      {"23:59", localTime(12, 23, 59, 30), true},
      {"23:59", localTime(13, 0, 0, 30), false},
      // Texts that are not a time of day never open.
      {"8:00", localTime(12, 8, 0, 30), false},
      {"24:00", localTime(13, 0, 0, 30), false},
      {"", localTime(12, 8, 0, 30), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inWindow(c.now, c.at), c.open) << c.at << " at " << std::chrono::system_clock::to_time_t(c.now);
  }
}

}  // namespace
}  // namespace vn::scheduler
