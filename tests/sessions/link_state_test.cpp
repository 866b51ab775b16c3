#include "sessions/link_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vn::sessions {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

const TimePoint kNow = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 10h;

TEST(LinkDownState, ThresholdsAndHysteresis) {
  struct Case {
    std::optional<std::chrono::milliseconds> silent;  // nullopt: no inbound frame yet
    bool wasDown;
    bool want;
  } cases[] = {
      {std::nullopt, false, false}, {std::nullopt, true, true},  // never heard: left as it is
      {89s, false, false},          {89'999ms, false, false},    {90s, false, true},
      {104s, false, true},          {90s, true, true},
      {30s, true, true},            {30s, false, false},         // between the limits: unchanged
      {20s, true, true},            {19'999ms, true, false},     {0s, true, false},
      {-5s, true, false},  // a frame stamped after the tick
  };
  for (const auto& c : cases) {
    std::optional<TimePoint> last;
    if (c.silent) last = kNow - *c.silent;
    EXPECT_EQ(linkDownState(last, kNow, c.wasDown), c.want)
        << (c.silent ? std::to_string(c.silent->count()) + "ms" : "none") << " wasDown=" << c.wasDown;
  }
}

// The flag as a 15-second ticker sees it: a link silent since 0 s is declared down at the
// first tick at or past 90 s, and comes back only when a frame younger than 20 s is seen.
TEST(LinkDownState, TickSequence) {
  const TimePoint lastFrame = kNow;
  bool down = false;
  std::vector<int> changedAt;
  for (int tick = 14; tick <= 104; tick += 15) {
    bool now = linkDownState(lastFrame, lastFrame + std::chrono::seconds(tick), down);
    if (now != down) changedAt.push_back(tick);
    down = now;
  }
  EXPECT_EQ(changedAt, std::vector<int>{104});
  EXPECT_EQ(linkDownLog(104'900ms), "已经 104 秒没收到服务器消息（可能是网络异常或服务器维护），主动关闭游戏实例");

  const TimePoint resumed = lastFrame + 110s;
  EXPECT_TRUE(linkDownState(resumed, resumed + 30s, down));
  EXPECT_FALSE(linkDownState(resumed, resumed + 19s, down));
}

}  // namespace
}  // namespace vn::sessions
