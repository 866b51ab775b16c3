// What the page bridge answers from an account's frame monitor, and for accounts it cannot
// reach, without a browser: the monitor is fed game messages directly.
#include "pagebridge/page_bridge.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "base/scratch_dir.h"
#include "base/log.h"
#include "cdp/client.h"
#include "cdp/transport.h"
#include "support/fake_account_lookup.h"
#include "pagebridge/desktop_env.h"
#include "wsmon/commands.h"
#include "wsmon/game_messages.h"
#include "wsmon/monitor.h"

namespace vn::pagebridge {
namespace {

using Json = nlohmann::ordered_json;
using wsmon::testing::gameMessage;

class FakePages : public sessions::PageLookup {
 public:
  sessions::PageHandles pageOf(const std::string& id) const override {
    auto it = pages.find(id);
    return it == pages.end() ? sessions::PageHandles{} : it->second;
  }
  std::vector<sessions::RunningPage> runningPages() const override { return {}; }
  std::unordered_map<std::string, sessions::PageHandles> pages;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // "early": a start that has not connected yet.
  PageBridgeTest() { pages->pages["early"] = {}; }
  std::shared_ptr<FakePages> pages = std::make_shared<FakePages>();
  PageBridge bridge{pages};
};

TEST_F(PageBridgeTest, AnAccountWithoutAPageAnswersWithoutOne) {
  for (const std::string id : {"ghost", "early"}) {
    SCOPED_TRACE(id);
    auto eval = bridge.LibEval(id, "window.__VN_LIB.ping()");
    ASSERT_FALSE(eval);
    EXPECT_EQ(eval.error().message(), "账号未运行: " + id);
    EXPECT_FALSE(bridge.LibReady(id));
    EXPECT_EQ(bridge.WsStats(id).dump(), R"({"total":0,"stats":{}})");
    EXPECT_TRUE(bridge.WsRecent(id, 10).is_null());
  }
}

class FramesTest : public PageBridgeTest {
 protected:
  void SetUp() override {
    pages->pages["a"] = {nullptr, monitor};
    monitor->processBytes(gameMessage(wsmon::kCmdPushKickOut, 1, wsmon::kFormatJSON, R"({"reason":2})"), wsmon::kDirIn);
    monitor->processBytes(gameMessage(wsmon::kCmdLogin, 2, wsmon::kFormatJSON, R"({"token":"t"})"), wsmon::kDirOut);
    monitor->processBytes(gameMessage(777, 3, wsmon::kFormatProtobuf, "\x08\x01"), wsmon::kDirIn);
    monitor->processBytes(gameMessage(-3, 4, wsmon::kFormatJSON, "[1,2]"), wsmon::kDirIn);
    monitor->processBytes(gameMessage(wsmon::kCmdPushKickOut, 5, wsmon::kFormatProtobuf, ""), wsmon::kDirIn);
  }
  std::shared_ptr<wsmon::Monitor> monitor = std::make_shared<wsmon::Monitor>();
};

TEST_F(FramesTest, StatisticsCountInboundFramesUnderTheirCommandNames) {
  // The sent login frame is in the history but not among the inbound counts.
  // Compared without regard to the order of the names.
  EXPECT_EQ(nlohmann::json::parse(bridge.WsStats("a").dump()),
            nlohmann::json::parse(R"({"total":5,"stats":{"PUSH_KICK_OUT":2,"c=777":1,"c=-3":1}})"));
}

TEST_F(FramesTest, RecentFramesComeOldestFirstWithTheirContentWhenTheyHaveOne) {
  auto last3 = bridge.WsRecent("a", 3);
  ASSERT_TRUE(last3.is_array());
  ASSERT_EQ(last3.size(), 3u);
  const Json& protobuf = last3[0];
  EXPECT_EQ(protobuf["dir"], "in");
  EXPECT_EQ(protobuf["c"], 777);
  EXPECT_EQ(protobuf["o"], 3);
  EXPECT_EQ(protobuf["l"], 3);
  EXPECT_EQ(protobuf["name"], "");
  EXPECT_GT(protobuf["at"].get<int64_t>(), 0);
  EXPECT_FALSE(protobuf.contains("json"));
  EXPECT_EQ(last3[1]["json"], Json::parse("[1,2]"));
  EXPECT_EQ(last3[2]["name"], "PUSH_KICK_OUT");
  // Keys in the order the page reads them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : last3[1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"dir", "c", "o", "l", "at", "name", "json"}));

  for (int n : {0, -1, 99}) {
    auto all = bridge.WsRecent("a", n);
    ASSERT_EQ(all.size(), 5u) << n;
    EXPECT_EQ(all[1]["dir"], "out");
    EXPECT_EQ(all[1]["json"], Json::parse(R"({"token":"t"})"));
  }
}

TEST(DesktopEnvironmentTest, AKeyIsOnlyHandedOutWithAGatewayAddressToUseItOn) {
  auto clock = std::make_shared<ManualClock>();
  struct Case {
    DesktopEnvironment::Gateway gateway;
    std::string gw, key;
  };
  for (const auto& c : {Case{{"http://127.0.0.1:4100", "k1"}, "http://127.0.0.1:4100", "k1"},
                        Case{{"", "k1"}, "", ""}}) {
    DesktopEnvironment env({.pages = std::make_shared<FakePages>(),
                            .logs = nullptr,
                            .signIn = [] { return DesktopEnvironment::SignIn{"alice", "https://cloud.test"}; },
                            .gateway = [&] { return c.gateway; },
                            .clock = clock});
    auto now = env.current();
    EXPECT_EQ(now.gw, c.gw);
    EXPECT_EQ(now.key, c.key);
    EXPECT_EQ(now.user, "alice");
    EXPECT_EQ(now.server, "https://cloud.test");
    EXPECT_EQ(now.at, clock->nowUnixMs());
    EXPECT_LT(now.seq, env.current().seq) << "every environment built is newer than the one before";
  }
}

// A page connection that is already gone: every command fails at once.
class GoneTransport : public cdp::Transport {
 public:
  Result<std::string_view> read() override { return fail("gone"); }
  Result<void> write(std::span<const std::string>) override { return fail("gone"); }
  Result<void> close() override { return {}; }
};

TEST(DesktopEnvironmentTest, APageThatCannotTakeItIsLoggedForTheStartOrTheAdoptedWindow) {
  vn::testing::ScratchDir dir;
  testsupport::FakeAccountLookup accounts;
  accounts.add("a1", 1, "acct-one");
  DesktopEnvironment env({.pages = std::make_shared<FakePages>(),
                          .logs = std::make_shared<accounts::TaskLogs>(dir.path(), accounts),
                          .signIn = [] { return DesktopEnvironment::SignIn{}; },
                          .gateway = [] { return DesktopEnvironment::Gateway{}; }});
  auto client = cdp::Client::Open(std::make_unique<GoneTransport>(), "ws://test/a1");
  struct Case {
    sessions::PageSetup setup;
    std::string line;
  };
  for (const auto& c : {Case{sessions::PageSetup::Start, "[启动] acct-one ⚠️ 桌面端会话信息注入失败（dizi情报不可用）: "},
                        Case{sessions::PageSetup::Adoption, "[采集] acct-one ⚠️ 桌面端会话信息注册失败（dizi情报不可用）: "}}) {
    log::ScopedCapture cap;
    env.preparePage("a1", *client, c.setup);
    const auto lines = cap->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace vn::pagebridge
