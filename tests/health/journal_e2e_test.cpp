// The journal through the real start path: a browser against the stand-in game is started by
// the user, kicked out, brought back by its re-login timer and stopped; the account's day file
// tells that story line by line.
#include "health/journal.h"

#include "base/time.h"
#include "support/desktop/standin_fixture.h"

namespace vn::health {
namespace {

using accounts::Settings;
using testing::StandinDesktopFixture;
using namespace std::chrono_literals;

class JournalE2ETest : public StandinDesktopFixture {
 protected:
  std::vector<Event> journal(const std::string& id) {
    const int64_t now = clock->nowUnixMs();
    return desk->health().events(id, now - 24 * 3'600'000LL, now + 3'600'000LL);
  }
  bool journalHas(const std::string& id, EventType type, size_t count) {
    size_t n = 0;
    for (const auto& e : journal(id)) n += e.type == type;
    return n >= count;
  }
};

TEST_F(JournalE2ETest, StartKickOutReloginAndStopAreJournalledInOrder) {
  const std::string id = importAccount("5101");
  setSettings(id, [](Settings& s) {
    s.AutoRelogin = true;
    s.ReloginMin = 5;
  });
  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(bringOnline(id, "5101"));
  ASSERT_TRUE(waitUntil([&] { return journalHas(id, EventType::Online, 1); }));
  pass(10s);  // sessions of some length, for the summary

  const auto kickedAt = clock->now();
  ASSERT_TRUE(game.control().kickOut("5101", {{"data", "public903"}}));
  ASSERT_TRUE(waitUntil([&] { return journalHas(id, EventType::ReloginArmed, 1); }));
  const int64_t beforeRelogin = standin::unixMillisNow();
  pass(kickedAt + 5min - clock->now(), 15s);
  ASSERT_TRUE(bringOnline(id, "5101", beforeRelogin));
  ASSERT_TRUE(waitUntil([&] { return journalHas(id, EventType::Online, 2); }));
  pass(10s);
  ASSERT_TRUE(desk->sessions().StopAccount(id));

  // The profile refresh after each start may renew the credential on its own time; that line
  // is not part of this story.
  std::vector<Event> events = journal(id);
  std::erase_if(events, [](const Event& e) { return e.type == EventType::CredentialRenewed; });
  std::vector<std::string> story;
  for (const auto& e : events) {
    std::string line(eventTypeName(e.type));
    if (!e.origin.empty()) line += " " + e.origin;
    if (!e.kind.empty()) line += " " + e.kind;
    story.push_back(line);
  }
  EXPECT_EQ(story, (std::vector<std::string>{"start user", "online", "closed kick-out", "relogin-armed",
                                             "relogin-fired", "start relogin", "online", "closed user-stop"}));
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[2].reason, "其他终端登录（账号重复登录）");
  EXPECT_EQ(events[3].due, toUnixMs(kickedAt + 5min));
  EXPECT_EQ(events[7].reason, "手动停止");
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].at, events[i].at) << i;

  // The summary sees two sessions and the one kick-out.
  const int64_t now = clock->nowUnixMs();
  auto summary = desk->health().summary(now - 3'600'000, now, {});
  ASSERT_EQ(summary.size(), 1u);
  ASSERT_EQ(summary[0].health.spans.size(), 2u);
  EXPECT_GE(summary[0].health.spans[0].to - summary[0].health.spans[0].from, 10'000);
  EXPECT_EQ(summary[0].health.closes.at("kick-out"), 1);
  EXPECT_EQ(summary[0].health.lastClose->kind, "user-stop");
}

}  // namespace
}  // namespace vn::health
