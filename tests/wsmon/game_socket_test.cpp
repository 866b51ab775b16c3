// Which socket the monitor takes for the game connection, and when its close is a drop: the
// follower's decisions over scripts of page events, then the monitor's grace on a manual clock.
#include "wsmon/game_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/clock.h"
#include "wsmon/game_messages.h"
#include "wsmon/monitor.h"

namespace vn::wsmon {
namespace {

using namespace std::chrono_literals;
using testing::frameEventParams;
using testing::gameMessage;

// One page event of a script: o(pen) id url, f(rame) id, c(lose) id, n(avigation).
struct Step {
  char what;
  std::string id;
  std::string url;
};

// Plays the script and tells whether the last game connection's close still stands as a drop.
bool dropStandsAfter(const std::vector<Step>& script) {
  GameSocketFollower f;
  std::optional<uint64_t> drop;
  for (const Step& s : script) {
    switch (s.what) {
      case 'o': f.opened(s.id, s.url); break;
      case 'f': f.gameFrame(s.id); break;
      case 'c':
        if (auto d = f.closed(s.id)) drop = d;
        break;
      case 'n': f.navigated(); break;
    }
  }
  return drop && f.dropStands(*drop);
}

TEST(GameSocketFollower, OnlyTheGameConnectionsCloseWithoutAReconnectIsADrop) {
  const std::string game = "ws://game/ws/1", other = "ws://chat/";
  struct Case {
    const char* name;
    std::vector<Step> script;
    bool drop;
  };
  const Case cases[] = {
      {"the game connection closes", {{'o', "1", game}, {'f', "1"}, {'c', "1"}}, true},
      {"another socket of the page closes", {{'o', "1", game}, {'o', "2", other}, {'f', "1"}, {'c', "2"}}, false},
      {"a socket that never carried a game frame closes", {{'o', "1", game}, {'c', "1"}}, false},
      {"the game moved to a new socket before the old one closed",
       {{'o', "1", game}, {'f', "1"}, {'o', "2", game}, {'f', "2"}, {'c', "1"}}, false},
      {"the game reconnects to its address", {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'o', "2", game}}, false},
      {"the game's new connection carries frames",
       {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'o', "2", "ws://game/ws/2"}, {'f', "2"}}, false},
      {"only a socket to another address opens", {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'o', "2", other}}, true},
      {"the reconnect fails as well",
       {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'o', "2", game}, {'c', "2"}}, true},
      {"a reload closes the connection", {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'n'}}, false},
      {"the connection closes after the reload committed", {{'o', "1", game}, {'f', "1"}, {'n'}, {'c', "1"}}, false},
      {"the reloaded game's connection drops later",
       {{'o', "1", game}, {'f', "1"}, {'n'}, {'c', "1"}, {'o', "2", game}, {'f', "2"}, {'c', "2"}}, true},
      {"the same socket's second close is no new drop", {{'o', "1", game}, {'f', "1"}, {'c', "1"}, {'c', "1"}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(dropStandsAfter(c.script), c.drop) << c.name;
}

TEST(GameSocketFollower, AnOlderDropDoesNotStandForALaterOne) {
  GameSocketFollower f;
  f.opened("1", "ws://game/");
  f.gameFrame("1");
  auto first = f.closed("1");
  f.opened("2", "ws://game/");
  auto second = f.closed("2");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(f.dropStands(*first));
  EXPECT_TRUE(f.dropStands(*second));
}

// The monitor over DevTools params, its grace on a manual clock.
class MonitorGameSocketTest : public ::testing::Test {
 protected:
  void opened(const std::string& id, const std::string& url) {
    monitor->onSocketCreated(nlohmann::json{{"requestId", id}, {"url", url}}.dump());
  }
  void frame(const std::string& id) { monitor->onFrameReceived(frameEventParams(gameMessage(10019, 1, 0, "{}"), 2, id)); }
  void closed(const std::string& id) { monitor->onSocketClosed(nlohmann::json{{"requestId", id}, {"timestamp", 1.5}}.dump()); }
  void navigated(const nlohmann::json& frameInfo) { monitor->onFrameNavigated(nlohmann::json{{"frame", frameInfo}}.dump()); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>(Monitor::kDefaultMaxFrames, clock);
  std::atomic<int> lost{0};
  void SetUp() override { monitor->OnGameSocketLost([this] { ++lost; }); }
};

TEST_F(MonitorGameSocketTest, AClosedGameConnectionIsLostOnceTheGraceHasPassed) {
  opened("7.1", "ws://game/ws/1");
  frame("7.1");
  closed("7.1");
  clock->advance(Monitor::kGameSocketGrace - 1ms);
  EXPECT_EQ(lost, 0) << "the game may still connect again";
  clock->advance(1ms);
  EXPECT_EQ(lost, 1);
  clock->advance(Monitor::kGameSocketGrace * 3);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(monitor->LastClosedAt());
}

TEST_F(MonitorGameSocketTest, AReconnectOrAReloadWithinTheGraceIsNoLoss) {
  opened("7.1", "ws://game/ws/1");
  frame("7.1");
  closed("7.1");
  clock->advance(2s);
  opened("7.2", "ws://game/ws/1");
  clock->advance(Monitor::kGameSocketGrace);
  EXPECT_EQ(lost, 0) << "reconnected";

  frame("7.2");
  closed("7.2");
  // A child frame's navigation is not a new document of the game.
  navigated({{"id", "child"}, {"parentId", "main"}, {"url", "about:blank"}});
  clock->advance(1s);
  navigated({{"id", "main"}, {"url", "http://game/webgame/index.html"}});
  clock->advance(Monitor::kGameSocketGrace);
  EXPECT_EQ(lost, 0) << "reloaded";

  // The reloaded game's connection, named by its frames alone.
  frame("9.1");
  closed("9.1");
  clock->advance(Monitor::kGameSocketGrace);
  EXPECT_EQ(lost, 1);
}

TEST_F(MonitorGameSocketTest, SocketsWithoutGameFramesAreNotFollowed) {
  opened("7.1", "ws://game/ws/1");
  frame("7.1");
  opened("7.2", "ws://chat/");
  monitor->onFrameReceived(frameEventParams("{\"text\":1}", 1, "7.2"));
  closed("7.2");
  closed("garbage");
  monitor->onSocketClosed("not json");
  clock->advance(Monitor::kGameSocketGrace * 2);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace vn::wsmon
