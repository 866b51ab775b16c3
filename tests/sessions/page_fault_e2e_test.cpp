// What the browser reports at once, with real Chromium against the stand-in game: a crashed
// renderer and an abrupt drop of the game connection each close the account within seconds,
// with their own class and reason, long before the link watch would hear the silence; a stop
// the program makes itself is no fault.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/time.h"
#include "cdp/client.h"
#include "sessions/close_kind.h"
#include "sessions/sessions.h"
#include "support/desktop/standin_fixture.h"
#include "wsmon/monitor.h"

namespace vn::sessions {
namespace {

using accounts::Settings;
using testing::StandinDesktopFixture;
using namespace std::chrono_literals;

// Every close the sessions component announces, with its class.
class CloseKinds final : public SessionListener {
 public:
  struct Close {
    std::string id;
    CloseKind kind;
    std::string reason;
  };
  void sessionClosed(const std::string& id, CloseKind kind, const std::string& reason) override {
    std::lock_guard lk(mu_);
    closes_.push_back({id, kind, reason});
  }
  std::vector<Close> of(const std::string& id) const {
    std::lock_guard lk(mu_);
    std::vector<Close> out;
    for (const auto& c : closes_)
      if (c.id == id) out.push_back(c);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Close> closes_;
};

class PageFaultE2ETest : public StandinDesktopFixture {
 protected:
  void SetUp() override {
    StandinDesktopFixture::SetUp();
    if (desk) desk->sessions().addListener(kinds);
  }
  std::shared_ptr<CloseKinds> kinds = std::make_shared<CloseKinds>();
};

TEST_F(PageFaultE2ETest, ACrashedRendererAndADroppedGameConnectionCloseAtOnceWithTheirCause) {
  struct Account {
    const char* uid;
    std::string id;
  };
  Account crashed{"4101"}, dropped{"4102"}, stopped{"4103"}, healthy{"4104"};
  Account* all[] = {&crashed, &dropped, &stopped, &healthy};
  std::vector<std::pair<std::string, std::string>> idAndUid;
  for (Account* a : all) {
    a->id = importAccount(a->uid);
    setSettings(a->id, [](Settings& s) { s.AutoRelogin = false; });
    ASSERT_TRUE(desk->sessions().StartAccountMode(a->id, "headless"));
    idAndUid.emplace_back(a->id, a->uid);
  }
  ASSERT_TRUE(bringOnline(idAndUid));
  ASSERT_TRUE(game.control().waitForConnection(dropped.uid, 10s));

  struct Expected {
    Account* account;
    CloseKind kind;
    const char* reason;
  };
  const Expected expected[] = {
      {&crashed, CloseKind::RendererCrash, "渲染进程崩溃"},
      {&dropped, CloseKind::LinkLost, "游戏连接断开"},
  };
  const int crashedPid = browserPid(crashed.id);
  const int droppedPid = browserPid(dropped.id);

  // The crash is told at once; the drop after the monitor's grace, on the test's clock.
  auto page = desk->sessions().pageOf(crashed.id);
  ASSERT_TRUE(page.client);
  { auto crash = page.client->SendAsync("Page.crash"); }
  ASSERT_TRUE(game.control().drop(dropped.uid, /*abrupt=*/true));
  const auto faultsAt = clock->now();
  ASSERT_TRUE(pumpUntil([&] { return !kinds->of(crashed.id).empty() && !kinds->of(dropped.id).empty(); }, 20s, 1s));
  EXPECT_LT(clock->now() - faultsAt, kLinkDownSilence / 4) << "long before the link watch";
  ASSERT_TRUE(waitForTasks(30s));

  for (const auto& e : expected) {
    SCOPED_TRACE(e.account->uid);
    auto closes = kinds->of(e.account->id);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].kind, e.kind);
    EXPECT_EQ(closes[0].reason, e.reason);
    auto told = eventsOf(e.account->id);
    ASSERT_EQ(told.size(), 1u) << "closed by the system";
    EXPECT_EQ(told[0].reason, e.reason);
    EXPECT_NE(stateOf(e.account->id), InstanceState::Online);
    EXPECT_EQ(browserPid(e.account->id), 0);
  }
  EXPECT_TRUE(waitUntil([&] { return processGone(crashedPid) && processGone(droppedPid); }, 20s));
  // The ended browsers' error output is kept in the accounts' own log folders.
  for (const auto& [e, pid] : {std::pair{expected[0], crashedPid}, std::pair{expected[1], droppedPid}}) {
    const auto browserLog = std::filesystem::path(dir.path()) / "logs" / desk->accounts().labelOf(e.account->id) /
                            ("browser-" + localDate(clock->now()) + ".log");
    EXPECT_TRUE(waitUntil([&] {
      std::ifstream in(browserLog);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      return text.find(fmt::format("浏览器 PID {} 退出", pid)) != std::string::npos;
    }, 20s)) << browserLog;
  }

  // A stop of the program's own closes the game connection too, and is no drop.
  ASSERT_TRUE(desk->sessions().StopAccount(stopped.id));
  pass(wsmon::Monitor::kGameSocketGrace * 3, 1s);
  ASSERT_TRUE(waitForTasks(30s));
  EXPECT_TRUE(eventsOf(stopped.id).empty());
  ASSERT_EQ(kinds->of(stopped.id).size(), 1u);
  EXPECT_EQ(kinds->of(stopped.id)[0].kind, CloseKind::UserStop);
  EXPECT_EQ(stateOf(healthy.id), InstanceState::Online);
  EXPECT_TRUE(eventsOf(healthy.id).empty());
}

TEST_F(PageFaultE2ETest, ACrashedRendererAndADroppedGameConnectionComeBackOnlineByThemselves) {
  const char* crashedUid = "4111";
  const char* droppedUid = "4112";
  std::vector<std::pair<std::string, std::string>> idAndUid;
  for (const char* uid : {crashedUid, droppedUid}) {
    const std::string id = importAccount(uid);
    setSettings(id, [](Settings& s) {
      s.AutoRelogin = true;
      s.ReloginMin = 5;
    });
    ASSERT_TRUE(desk->sessions().StartAccountMode(id, "headless"));
    idAndUid.emplace_back(id, uid);
  }
  ASSERT_TRUE(bringOnline(idAndUid));
  const std::string crashedId = idAndUid[0].first;
  const std::string droppedId = idAndUid[1].first;
  ASSERT_TRUE(game.control().waitForConnection(droppedUid, 10s));
  const int crashedPid = browserPid(crashedId);
  const int droppedPid = browserPid(droppedId);

  const int64_t faultsAtMs = standin::unixMillisNow();
  auto page = desk->sessions().pageOf(crashedId);
  ASSERT_TRUE(page.client);
  { auto crash = page.client->SendAsync("Page.crash"); }
  ASSERT_TRUE(game.control().drop(droppedUid, /*abrupt=*/true));
  ASSERT_TRUE(pumpUntil([&] { return !kinds->of(crashedId).empty() && !kinds->of(droppedId).empty(); }, 20s, 1s));
  ASSERT_TRUE(waitForTasks(30s));
  for (const auto& id : {crashedId, droppedId}) {
    EXPECT_NE(view(id).ReloginAt, 0) << id << ": a re-login is armed";
  }

  // Our side's failures are retried after thirty seconds, each in a browser of its own.
  pass(30s);
  ASSERT_TRUE(bringOnline(idAndUid, faultsAtMs));
  EXPECT_NE(browserPid(crashedId), crashedPid);
  EXPECT_NE(browserPid(droppedId), droppedPid);
  for (const auto& id : {crashedId, droppedId}) {
    EXPECT_EQ(kinds->of(id).size(), 1u) << id;
    EXPECT_EQ(view(id).ReloginAt, 0) << id;
  }
}

}  // namespace
}  // namespace vn::sessions
