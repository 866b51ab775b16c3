#include "selfupdate/update_progress.h"

#include <gtest/gtest.h>

namespace vn::selfupdate {
namespace {

using namespace std::chrono_literals;

TEST(UpdateProgressTest, PercentIsCappedAndZeroWhenTheTotalIsUnknown) {
  struct Case {
    int64_t downloaded, total;
    int want;
  };
  const Case cases[] = {{0, 0, 0}, {50, -1, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {7, 3, 100}};
  for (const auto& c : cases) {
    const UpdateProgress p{"downloading", c.downloaded, c.total};
    EXPECT_EQ(p.percent(), c.want) << c.downloaded << "/" << c.total;
    EXPECT_EQ(p.toJson()["percent"], c.want);
  }
  EXPECT_EQ(UpdateProgress({"verifying", 4, 8}).toJson().dump(),
            R"({"phase":"verifying","downloaded":4,"total":8,"percent":50})");
}

TEST(UpdateProgressTest, ReportsTheFirstPieceThenAtMostEveryThreeTenthsOfASecond) {
  auto clock = std::make_shared<ManualClock>();
  std::vector<int64_t> reported;
  ProgressCounter counter(100, [&](const UpdateProgress& p) { reported.push_back(p.downloaded); }, clock);
  counter.add(10);  // first: always
  counter.add(10);  // too soon
  clock->advance(299ms);
  counter.add(10);  // still too soon
  clock->advance(1ms);
  counter.add(10);  // 0.3 s after the first report
  clock->advance(100ms);
  counter.add(10);
  EXPECT_EQ(reported, (std::vector<int64_t>{10, 40}));
  EXPECT_EQ(counter.done(), 50);
}

}  // namespace
}  // namespace vn::selfupdate
