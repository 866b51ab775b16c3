// Re-login with real Chromium against the stand-in game: a failure on our side comes back by
// itself, soon, and the account's history names the real cause.
#include <signal.h>

#include <algorithm>

#include "base/time.h"
#include "health/journal.h"
#include "support/desktop/standin_fixture.h"

namespace vn::sessions {
namespace {

using accounts::Settings;
using testing::StandinDesktopFixture;
using namespace std::chrono_literals;

class ReloginE2ETest : public StandinDesktopFixture {
 protected:
  // An imported account with auto re-login every 5 minutes, online headless.
  std::string onlineHeadless(const std::string& uid) {
    const std::string id = importAccount(uid);
    setSettings(id, [](Settings& s) {
      s.AutoRelogin = true;
      s.ReloginMin = 5;
    });
    EXPECT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
    EXPECT_TRUE(bringOnline(id, uid));
    return id;
  }
};

std::string joined(const log::ScopedCapture& cap) {
  std::string all;
  for (const auto& l : cap->lines()) all += l + "\n";
  return all;
}

TEST_F(ReloginE2ETest, AHeadlessBrowserKilledBySigkillComesBackOnlineByItselfAfterThirtySeconds) {
  const std::string uid = "4101";
  const std::string id = onlineHeadless(uid);
  ASSERT_FALSE(HasFailure());
  const int pid = browserPid(id);
  ASSERT_NE(pid, 0);

  log::ScopedCapture cap;
  const auto killedAt = clock->now();
  const int64_t killedAtMs = standin::unixMillisNow();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The browser's exit closes the account: nobody lists the accounts meanwhile.
  ASSERT_TRUE(waitUntil([&] { return cap->contains("[重登] " + uid + " 将于 "); }, 30s)) << joined(cap);
  EXPECT_TRUE(cap->contains("[状态] " + uid + " ⚠️ 浏览器崩溃（signal: killed），状态回落为未运行"))
      << joined(cap);
  EXPECT_TRUE(cap->contains("（间隔 30 秒，从 ")) << joined(cap);
  ASSERT_EQ(eventsOf(id).size(), 1u);
  EXPECT_EQ(eventsOf(id)[0].reason, "浏览器崩溃");
  const desktop::AccountView down = view(id);
  EXPECT_EQ(down.State, InstanceState::Stopped);
  EXPECT_EQ(down.LastError, "浏览器崩溃");
  EXPECT_FALSE(down.ReloginBackoff);
  EXPECT_GE(down.ReloginAt, toUnixMs(killedAt + 30s));
  EXPECT_LE(down.ReloginAt, toUnixMs(clock->now() + 30s));

  // The health journal has the real cause and the class of the close.
  auto events = desk->health().events(id, toUnixMs(killedAt - 1h), toUnixMs(clock->now() + 1h));
  auto close = std::find_if(events.rbegin(), events.rend(), [](const health::Event& e) { return e.type == health::EventType::Closed; });
  ASSERT_NE(close, events.rend());
  EXPECT_EQ(close->kind, "browser-gone");
  EXPECT_EQ(close->reason, "浏览器崩溃");

  // Thirty seconds later it logs in again, headless as before, in a new browser.
  pass(30s);
  ASSERT_TRUE(bringOnline(id, uid, killedAtMs));
  EXPECT_EQ(cap->count("[重登] " + uid + " 时间到，自动重新登录"), 1u);
  const int again = browserPid(id);
  EXPECT_NE(again, 0);
  EXPECT_NE(again, pid);
  EXPECT_NE(commandLine(again).find(" --headless=new "), std::string::npos);
  EXPECT_EQ(view(id).ReloginAt, 0);
}

TEST_F(ReloginE2ETest, AnotherTerminalAgainSoonDoublesTheWaitAndTheUsersStartResetsIt) {
  const std::string uid = "4102";
  const std::string id = onlineHeadless(uid);
  ASSERT_FALSE(HasFailure());
  log::ScopedCapture cap;
  // Thrown out by another terminal's login; returns the armed re-login as the page reads it.
  auto kickedOut = [&](size_t closes) {
    EXPECT_TRUE(game.control().kickOut(uid, {{"data", "public903"}}));
    EXPECT_TRUE(waitUntil([&] { return cap->count("[重登] " + uid + " 将于 ") == closes; })) << joined(cap);
    const desktop::AccountView v = view(id);
    return std::pair(v.ReloginAt - clock->nowUnixMs(), v.ReloginBackoff);
  };
  constexpr int64_t kMinute = 60'000;

  // The first such close waits the interval.
  auto [firstWait, firstBackoff] = kickedOut(1);
  EXPECT_NEAR(firstWait, 5 * kMinute, 2'000);
  EXPECT_FALSE(firstBackoff);
  int64_t sinceMs = standin::unixMillisNow();
  pass(5min);
  ASSERT_TRUE(bringOnline(id, uid, sinceMs));

  // Again right after it came back: twice as long, and the card says it is the back-off.
  auto [secondWait, secondBackoff] = kickedOut(2);
  EXPECT_NEAR(secondWait, 10 * kMinute, 2'000);
  EXPECT_TRUE(secondBackoff);
  EXPECT_TRUE(cap->contains("[重登] " + uid + " 其他终端又在登录该账号，等待加倍为 10 分钟")) << joined(cap);

  // The user starts it: the armed wait is void and the next close is the first again.
  sinceMs = standin::unixMillisNow();
  ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
  ASSERT_TRUE(bringOnline(id, uid, sinceMs));
  EXPECT_EQ(view(id).ReloginAt, 0);
  auto [thirdWait, thirdBackoff] = kickedOut(3);
  EXPECT_NEAR(thirdWait, 5 * kMinute, 2'000);
  EXPECT_FALSE(thirdBackoff);
}

}  // namespace
}  // namespace vn::sessions
