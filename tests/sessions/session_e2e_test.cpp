// The session watch, link watch and re-login with real Chromium against the stand-in game:
// what the game server pushes (or stops sending) closes an account's instance, tells the user
// interface, and brings the account back after its interval unless it was banned.
#include <nlohmann/json.hpp>

#include "base/time.h"
#include "support/desktop/standin_fixture.h"
#include "support/standin_game/commands.h"

namespace vn::sessions {
namespace {

using accounts::Settings;
using testing::StandinDesktopFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

class SessionE2ETest : public StandinDesktopFixture {};

TEST_F(SessionE2ETest, ServerNoticesAndSilenceCloseInstancesAndOnlyNonBansComeBack) {
  struct Account {
    const char* uid;
    bool autoRelogin;
    std::string id;
  };
  Account ban{"4001", true}, otherTerminal{"4002", true}, twoKicks{"4003", true}, deviceBan{"4004", true},
      unknownStatus{"4005", true}, silent{"4006", false};
  Account* all[] = {&ban, &otherTerminal, &twoKicks, &deviceBan, &unknownStatus, &silent};
  for (Account* a : all) {
    a->id = importAccount(a->uid);
    setSettings(a->id, [&](Settings& s) {
      s.AutoRelogin = a->autoRelogin;
      s.ReloginMin = 5;
    });
  }
  ASSERT_TRUE(game.control().setLoginAnswer(deviceBan.uid, 104));
  log::ScopedCapture cap;
  for (Account* a : all) ASSERT_TRUE(desk->sessions().StartAccountMode(a->id, "headless"));

  // A device ban in the login answer closes the instance while it is still starting.
  ASSERT_TRUE(waitUntil([&] { return !eventsOf(deviceBan.id).empty(); }, 45s));
  EXPECT_EQ(eventsOf(deviceBan.id)[0].reason, "设备被封禁（登录应答 s=104）");
  std::vector<std::pair<std::string, std::string>> idAndUid;
  for (Account* a : all) {
    if (a != &deviceBan) idAndUid.emplace_back(a->id, a->uid);
  }
  ASSERT_TRUE(bringOnline(idAndUid));
  ASSERT_TRUE(waitForTasks(30s));
  EXPECT_EQ(stateOf(deviceBan.id), InstanceState::Stopped);
  EXPECT_TRUE(view(deviceBan.id).LastError.empty());
  EXPECT_TRUE(cap->contains("[重登] 4004 封号关闭，不自动重新登录"));

  // Kick-outs and an unknown login status.
  const int64_t nextWeek = std::chrono::duration_cast<std::chrono::seconds>(
                               (std::chrono::system_clock::now() + std::chrono::hours(24 * 7)).time_since_epoch())
                               .count();
  // Whatever the profile refresh has made of the imported name by now, the close names it.
  const std::string banName = view(ban.id).Name;
  const auto kickedAt = clock->now();
  ASSERT_TRUE(game.control().kickOut(ban.uid, {{"type", 1}, {"endSec", nextWeek}}));
  ASSERT_TRUE(game.control().kickOut(otherTerminal.uid, {{"data", "public903"}}));
  ASSERT_TRUE(game.control().kickOut(twoKicks.uid, {{"data", "public903"}}));
  ASSERT_TRUE(game.control().kickOut(twoKicks.uid, {{"d", json({{"data", "100028"}}).dump()}}));
  ASSERT_TRUE(game.control().pushStatus(unknownStatus.uid, standin::cmd::kLogin, 999, standin::BodyFormat::json));
  ASSERT_TRUE(waitUntil([&] {
    return !eventsOf(ban.id).empty() && !eventsOf(otherTerminal.id).empty() && !eventsOf(twoKicks.id).empty() &&
           cap->contains("[状态] 4005 登录应答 s=999（未知状态，未自动处置）");
  }));
  ASSERT_TRUE(waitForTasks(30s));

  const std::string unbanAt =
      formatLocal(std::chrono::system_clock::time_point(std::chrono::seconds(nextWeek)), "%Y-%m-%d %H:%M");
  ASSERT_EQ(eventsOf(ban.id).size(), 1u);
  EXPECT_EQ(eventsOf(ban.id)[0].reason, "账号被封禁（解封时间 " + unbanAt + "）");
  EXPECT_EQ(eventsOf(ban.id)[0].name, banName);
  EXPECT_TRUE(cap->contains("[重登] 4001 封号关闭，不自动重新登录"));
  EXPECT_FALSE(cap->contains("[重登] 4001 将于"));
  ASSERT_EQ(eventsOf(otherTerminal.id).size(), 1u);
  EXPECT_EQ(eventsOf(otherTerminal.id)[0].reason, "其他终端登录（账号重复登录）");
  EXPECT_EQ(eventsOf(twoKicks.id).size(), 1u);
  EXPECT_EQ(cap->count("[状态] 4003 检测到"), 1u);
  for (Account* a : {&ban, &otherTerminal, &twoKicks}) {
    EXPECT_EQ(stateOf(a->id), InstanceState::Stopped) << a->uid;
    EXPECT_EQ(browserPid(a->id), 0) << a->uid;
  }
  EXPECT_EQ(stateOf(unknownStatus.id), InstanceState::Online);

  // The silent server: declared down once 90 s or more have passed, while the others that
  // keep hearing from the server stay.
  ASSERT_TRUE(game.control().silence(silent.uid));
  std::this_thread::sleep_for(100ms);  // frames already under way arrive
  for (int pass = 0; pass < 8 && eventsOf(silent.id).empty(); ++pass) tickLinkWatch();
  ASSERT_EQ(eventsOf(silent.id).size(), 1u);
  EXPECT_EQ(eventsOf(silent.id)[0].reason, "与服务器断开（可能是网络异常或服务器维护）");
  ASSERT_TRUE(waitForTasks(30s));
  EXPECT_EQ(stateOf(silent.id), InstanceState::Stopped);
  EXPECT_EQ(stateOf(unknownStatus.id), InstanceState::Online) << "kept hearing from the server";
  auto lines = cap->lines();
  auto down = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("[状态] 4006 已经 ") != std::string::npos; });
  ASSERT_NE(down, lines.end());
  EXPECT_GE(std::stoi(down->substr(down->find("已经 ") + std::string("已经 ").size())), 90) << *down;
  EXPECT_FALSE(cap->contains("[重登] 4006 将于"));
  ASSERT_TRUE(desk->sessions().StopAccount(unknownStatus.id));

  // Five minutes after the kick-outs the re-logins fire, headless like the closed instances
  // although the accounts' own setting says windowed.
  const int64_t beforeRelogin = standin::unixMillisNow();
  pass(kickedAt + std::chrono::minutes(5) - clock->now(), 15s);
  ASSERT_TRUE(bringOnline({{otherTerminal.id, otherTerminal.uid}, {twoKicks.id, twoKicks.uid}}, beforeRelogin));
  for (Account* a : {&otherTerminal, &twoKicks}) {
    SCOPED_TRACE(a->uid);
    EXPECT_NE(commandLine(browserPid(a->id)).find(" --headless=new "), std::string::npos);
    EXPECT_EQ(cap->count(fmt::format("[重登] {} 时间到，自动重新登录", a->uid)), 1u);
  }
  EXPECT_FALSE(desk->accounts().settingsOf(otherTerminal.id).Headless);
  for (Account* a : {&ban, &deviceBan, &silent}) EXPECT_EQ(stateOf(a->id), InstanceState::Stopped) << a->uid;
  auto logins = game.control().received(twoKicks.uid);
  ASSERT_TRUE(logins);
  EXPECT_EQ(logins->logins.size(), 2u);
}

}  // namespace
}  // namespace vn::sessions
