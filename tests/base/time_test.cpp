#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vn {
namespace {

class TimeInZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTZ_ = tz != nullptr;
    if (tz) oldTZ_ = tz;
    setenv("TZ", "Asia/Shanghai", 1);  // UTC+8, no daylight saving
    tzset();
  }
  void TearDown() override {
    if (hadTZ_) setenv("TZ", oldTZ_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool hadTZ_ = false;
  std::string oldTZ_;
};

TEST_F(TimeInZone, FormatsLocalCalendar) {
  // 2024-02-29 23:59:59.500 in UTC+8.
  int64_t ms = 1709222399500;
  EXPECT_EQ(localDate(fromUnixMs(ms)), "2024-02-29");
  EXPECT_EQ(localDateTime(fromUnixMs(ms)), "2024-02-29 23:59:59");
  EXPECT_EQ(localDate(fromUnixMs(ms + 500)), "2024-03-01");
  EXPECT_EQ(toUnixMs(fromUnixMs(ms)), ms);
}

TEST(Time, NowIsCurrent) {
  int64_t before = toUnixMs(Clock::now());
  int64_t now = nowUnixMs();
  EXPECT_GE(now, before);
  EXPECT_LE(now - before, 5000);
}

}  // namespace
}  // namespace vn
