// Working out online spans and closes from an account's events.
#include "health/account_health.h"

#include <gtest/gtest.h>

namespace vn::health {
namespace {

// One minute in milliseconds, so the cases below can be written in minutes.
constexpr int64_t kMin = 60'000;

Event start(int64_t at) { return {.at = at, .type = EventType::Start, .origin = "user"}; }
Event online(int64_t at) { return {.at = at, .type = EventType::Online}; }
Event adopted(int64_t at) { return {.at = at, .type = EventType::CaptureAdopted}; }
Event armed(int64_t at) { return {.at = at, .type = EventType::ReloginArmed}; }
Event renewed(int64_t at) { return {.at = at, .type = EventType::CredentialRenewed}; }
// The reason stays empty here; tests that look at reasons build their events in full.
Event closed(int64_t at, std::string kind) { return {.at = at, .type = EventType::Closed, .kind = std::move(kind)}; }

TEST(AccountHealthTest, SpansAreClippedToTheWindowAndOpenSessionsEndByWhatIsKnown) {
  // Window: minutes 100 to 200; "now" is minute 150.
  const int64_t from = 100 * kMin, to = 200 * kMin, now = 150 * kMin;
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool runningNow;
    std::vector<OnlineSpan> spans;
  };
  // In the unclosed-session case, the session from 105 was last heard of at 112, so it ends there
  // and not at the new start at 160. The next span begins with the online event at 161, because a
  // start alone doesn't count as being online.
  const Case cases[] = {
      {"one session inside", {start(110 * kMin), online(111 * kMin), closed(130 * kMin, "kick-out")}, false,
       {{111 * kMin, 130 * kMin}}},
      {"a session begun before the window", {online(50 * kMin), closed(120 * kMin, "user-stop")}, false,
       {{100 * kMin, 120 * kMin}}},
      {"a session ended before the window counts nothing", {online(10 * kMin), closed(90 * kMin, "ban")}, false, {}},
      {"still running: until now", {online(140 * kMin)}, true, {{140 * kMin, 150 * kMin}}},
      {"running across the whole window", {online(10 * kMin)}, true, {{100 * kMin, 150 * kMin}}},
      {"open but not running (program killed): until its last event",
       {online(120 * kMin), armed(125 * kMin)}, false, {{120 * kMin, 125 * kMin}}},
      {"a start while online on record ends the unclosed session at its last event",
       {online(105 * kMin), renewed(112 * kMin), start(160 * kMin), online(161 * kMin), closed(170 * kMin, "link-lost")},
       false, {{105 * kMin, 112 * kMin}, {161 * kMin, 170 * kMin}}},
      {"an adopted capture window is online", {adopted(130 * kMin), closed(140 * kMin, "maintenance")}, false,
       {{130 * kMin, 140 * kMin}}},
      {"a close without a session draws no span", {start(120 * kMin), closed(121 * kMin, "start-failed")}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountHealth h = summarise(c.events, from, to, c.runningNow, now);
    EXPECT_EQ(h.spans, c.spans);
    int64_t total = 0;
    // The total must equal the sum of the clipped spans. For the unclosed-session case that is 7 +
    // 9 = 16 minutes, or 960,000 ms.
    for (const auto& s : c.spans) total += s.to - s.from;
    EXPECT_EQ(h.onlineMs, total);
  }
}

TEST(AccountHealthTest, ClosesInsideTheWindowAreCountedByKindWithTheLastReason) {
  // Every session here is properly closed, so the passed "now" of minute 300 and the not-running
  // flag play no part in the spans.
  std::vector<Event> events = {
      online(10 * kMin),     closed(20 * kMin, "ban"),  // before the window: not counted
      online(110 * kMin),    {.at = 120 * kMin, .type = EventType::Closed, .kind = "kick-out", .reason = "其他终端登录"},
      online(130 * kMin),    {.at = 140 * kMin, .type = EventType::Closed, .kind = "kick-out", .reason = "被 GM 踢下线"},
      online(150 * kMin),    {.at = 160 * kMin, .type = EventType::Closed, .kind = "maintenance", .reason = "服务器维护/停服"},
      online(190 * kMin),    closed(210 * kMin, "link-lost"),  // after the window
  };
  AccountHealth h = summarise(events, 100 * kMin, 200 * kMin, false, 300 * kMin);
  // The ban at minute 20 and the lost link at 210 fall outside 100 to 200, so neither kind gets an
  // entry, not even one with a count of 0.
  EXPECT_EQ(h.closes, (std::map<std::string, int>{{"kick-out", 2}, {"maintenance", 1}}));
  ASSERT_EQ(h.marks.size(), 3u);
  // Marks are in time order, each with its own reason: index 1 is the second kick-out, at minute
  // 140.
  EXPECT_EQ(h.marks[1], (CloseMark{140 * kMin, "kick-out", "被 GM 踢下线"}));
  ASSERT_TRUE(h.lastClose);
  // The last close is the last one inside the window, so the maintenance at 160 wins over the
  // later lost link at 210.
  EXPECT_EQ(*h.lastClose, (CloseMark{160 * kMin, "maintenance", "服务器维护/停服"}));
  // The session open at the window's end ran to it.
  EXPECT_EQ(h.spans.back(), (OnlineSpan{190 * kMin, 200 * kMin}));
}

}  // namespace
}  // namespace vn::health
