#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

#include "support/loopback/scripted_devtools.h"
#include "support/wait_until.h"
#include "wsmon/game_messages.h"
#include "wsmon/monitor.h"

namespace vn::wsmon {
namespace {

using vn::testsupport::ScriptedDevtools;
using vn::testsupport::waitUntil;
using testing::frameEventParams;
using testing::gameMessage;

TEST(MonitorAttach, FollowsTheClientsWebSocketEvents) {
  auto [client, peer] = ScriptedDevtools::connect();
  auto m = std::make_shared<Monitor>();
  m->Attach(*client);

  for (int seq = 1; seq <= 3; ++seq)
    peer->pushEvent("Network.webSocketFrameReceived", frameEventParams(gameMessage(10019, seq, 0, "{}")));
  peer->pushEvent("Network.webSocketFrameReceived", frameEventParams("{\"text\":1}", 1));
  peer->pushEvent("Network.webSocketFrameSent", frameEventParams(gameMessage(1, 4, 0, "{}")));
  peer->pushEvent("Network.webSocketClosed", R"({"requestId":"4242.17","timestamp":81240.5})");
  // One handler sees its events in order, so once this one is in, the text message was handled.
  peer->pushEvent("Network.webSocketFrameReceived", frameEventParams(gameMessage(10019, 5, 0, "{}")));

  auto seen = [&](int32_t seq) {
    for (const Frame& f : m->Recent(0))
      if (f.Seq == seq) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return seen(5) && seen(4) && m->LastClosedAt().has_value(); }));
  EXPECT_EQ(m->Total(), 5);
  EXPECT_EQ(m->Stats(), (std::unordered_map<int32_t, int64_t>{{10019, 4}}));
  std::multiset<std::string> dirs;
  for (const Frame& f : m->Recent(0)) dirs.insert(f.Dir);
  EXPECT_EQ(dirs, (std::multiset<std::string>{"in", "in", "in", "in", "out"}));
  EXPECT_TRUE(m->LastInboundAt().has_value());
  // Attaching only subscribes; the monitor never sends anything.
  EXPECT_TRUE(peer->commands().empty());
}

// Frames are recorded on the connection's read loop, but a subscriber may wait for a command
// of that very connection: its reply has to come through the loop, so the subscriber must not
// be called on it.
TEST(MonitorAttach, SubscribersMayWaitForACommandOfTheSameConnection) {
  auto [client, peer] = ScriptedDevtools::connect();
  auto m = std::make_shared<Monitor>();
  m->Attach(*client);
  cdp::Client* raw = client.get();
  std::atomic<int> answered{0}, failed{0};
  m->On(5, [raw, &answered, &failed](const Frame&) {
    auto r = raw->Send(Context::withTimeout(std::chrono::seconds(5)), "Page.reload");
    (r ? answered : failed)++;
  });
  for (int seq = 1; seq <= 3; ++seq)
    peer->pushEvent("Network.webSocketFrameReceived", frameEventParams(gameMessage(5, seq, 0, "{}")));
  ASSERT_TRUE(waitUntil([&] { return answered + failed == 3; }));
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(m->Stats(), (std::unordered_map<int32_t, int64_t>{{5, 3}}));
}

}  // namespace
}  // namespace vn::wsmon
