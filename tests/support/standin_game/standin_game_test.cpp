// The stand-in game checked on its own, with a plain WebSocket client in place of a browser:
// its framing, its tokens, the login answers and pushes the control API asks for, and the
// server-list rules the login script has to satisfy.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/base64.h"
#include "base/strings.h"
#include "support/standin_game/commands.h"
#include "support/standin_game/game_frame.h"
#include "support/standin_game/game_world.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"

namespace vn::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;
using namespace std::chrono_literals;

// Taking ints lets a test write values such as 0xAC without a narrowing error. Building the string
// byte by byte also keeps embedded zeros, at which a string made from a plain literal would end.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// One game connection driven from the test thread; a read that does not complete in time
// stays pending for the next call.
class GameSocket {
 public:
  explicit GameSocket(const std::string& wsUrl) : ws_(io_) {
    // ws://host:port/path
    const std::string rest = wsUrl.substr(5);
    const auto slash = rest.find('/');
    const std::string hostPort = rest.substr(0, slash);
    const auto colon = hostPort.find(':');
    asio::ip::tcp::endpoint ep(asio::ip::make_address(hostPort.substr(0, colon)),
                               static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    ws_.next_layer().connect(ep);
    ws_.handshake(hostPort, rest.substr(slash));
    // Masked frame bodies are arbitrary bytes, while a WebSocket text message has to be valid
    // UTF-8.
    ws_.binary(true);
  }

  void send(int32_t cmd, int32_t seq, const json& body) {
    const std::string data = encodeFrame({cmd, seq, jsonBody(body)});
    bool written = false;
    // The handler writes to a local and the buffer points at another local, so the function must
    // not return before the write has completed; the loop below waits for that.
    ws_.async_write(asio::buffer(data), [&](beast::error_code ec, size_t) {
      written = true;
      if (ec) lastError = ec;
    });
    // An io_context that has run out of work stays stopped, and run_one() would then return 0 at
    // once without running the write.
    io_.restart();
    while (!written && io_.run_one() > 0) {
    }
  }

  // The next frame, or nothing when none arrives before the timeout (lastError timed_out) or
  // the connection ended (lastError says how).
  std::optional<GameFrame> next(std::chrono::milliseconds timeout) {
    // Beast permits one outstanding read per stream. After a timeout reading_ is still true, so
    // this call waits on the earlier read instead of starting another, and after a failure no
    // further read is begun.
    if (!reading_ && !failed_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
        reading_ = false;
        if (ec) {
          failed_ = true;
          lastError = ec;
        } else {
          ready_ = true;
        }
      });
    }
    io_.restart();
    // One message can take several internal handlers, so the loop keeps running them one at a time
    // until the read finishes or this fixed deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline) io_.run_one_until(deadline);
    if (!ready_) {
      // After a failed read, lastError already holds the reason and must not be overwritten with a
      // timeout.
      if (!failed_) lastError = asio::error::timed_out;
      return std::nullopt;
    }
    ready_ = false;
    auto frame = decodeFrame(beast::buffers_to_string(buffer_.data()));
    // Beast appends an arriving message to whatever the buffer holds. Without this, the next
    // decode would start at the old frame again.
    buffer_.consume(buffer_.size());
    return frame;
  }

  // Skips frames until one with the command arrives.
  std::optional<GameFrame> nextOf(int32_t cmd, std::chrono::milliseconds timeout) {
    // One deadline covers all the skipped frames, so a steady stream of other commands can't
    // prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast truncates to whole milliseconds, so 0.4 ms left becomes 0, and the value can be
      // negative if the deadline has just passed. The lower bound of 1 ms still gives next() a
      // moment to run.
      auto f = next(std::max(left, 1ms));
      if (!f) return std::nullopt;
      if (f->cmd == cmd) return f;
    }
    // Reached when time runs out while other commands were still arriving; lastError isn't set on
    // this path.
    return std::nullopt;
  }

  // A later success doesn't clear this, so it is meaningful just after a call that returned
  // nothing.
  beast::error_code lastError;

 private:
  // Declared before ws_, which is built on it and has to be destroyed first.
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  beast::flat_buffer buffer_;
  // reading_ means a read is outstanding and ready_ that a whole message waits in buffer_. failed_
  // is never reset, so a socket whose read has failed gives no more frames.
  bool reading_ = false, ready_ = false, failed_ = false;
};

// GoogleTest builds a new fixture for each test, so players, tokens and recorded traffic don't
// carry over. The default options pick a free port, which lets several runs share a machine.
class StandinGameTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override { ASSERT_TRUE(game.start()); }

  // A failure is reported with EXPECT because the ASSERT macros need a function returning void;
  // the caller then gets an empty token.
  std::string tokenFor(const std::string& uid, const std::string& platform = "webgame") {
    auto t = ctl().token(uid, platform, "7");
    EXPECT_TRUE(t) << t.error().message();
    return t.value_or("");
  }

  // Connects and logs in as the page would; returns the socket and the login answer.
  std::pair<std::unique_ptr<GameSocket>, GameFrame> login(const std::string& token, const std::string& platform) {
    // The token itself supplies the address and server id. The platform is a separate argument so
    // that a test can make it disagree with the token.
    auto spec = readToken(token);
    EXPECT_TRUE(spec);
    auto socket = std::make_unique<GameSocket>(spec->wsUrl);
    socket->send(cmd::kLogin, 1, {{"token", token}, {"platform", platform}, {"serverId", spec->serverId}});
    auto answer = socket->nextOf(cmd::kLogin, 5s);
    EXPECT_TRUE(answer);
    return {std::move(socket), answer.value_or(GameFrame{})};
  }

  ControlClient ctl() const { return game.control(); }

  StandinGame game;
};

TEST(GameFrame, DecodesTheDocumentedExampleAndRoundTrips) {
  // The header is three big-endian 32-bit numbers: command 5, sequence 7 and body length 3. The
  // body is XORed with the sequence bytes, each with its low bit set: 00 00 00 07 gives the mask
  // 01 01 01 07, so 00 7B 7D travels as 01 7A 7C.
  const std::string wire = bytes({0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 3, 0x01, 0x7A, 0x7C});
  auto frame = decodeFrame(wire);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->cmd, 5);
  EXPECT_EQ(frame->seq, 7);
  EXPECT_EQ(frame->body, bytes({0x00, 0x7B, 0x7D}));
  EXPECT_EQ(jsonPayload(*frame), json::object());
  EXPECT_EQ(encodeFrame(*frame), wire);

  // Eleven bytes is one short of the header.
  EXPECT_FALSE(decodeFrame(wire.substr(0, 11)));
  EXPECT_FALSE(decodeFrame(wire.substr(0, 14)));  // shorter than its declared body

  // A negative sequence number still masks with its own bytes, each with the low bit set.
  GameFrame odd{-2, -252645136, jsonBody({{"s", 3}})};
  const std::string encoded = encodeFrame(odd);
  // The sequence number is F0F0F0F0 in hex, so its mask bytes are F1. Offset 12 is the first body
  // byte, the 00 that marks JSON.
  EXPECT_EQ(static_cast<uint8_t>(encoded[12]), 0x00 ^ 0xF1);
  EXPECT_EQ(decodeFrame(encoded)->body, odd.body);
}

// The first byte is the format. Format 1 nests the status in a length-prefixed field, while format
// 2 puts a four-byte big-endian length before it. Statuses are varints: 300 has the low seven bits
// 2C, sent as AC with the continuation bit, then 02. A zero status is still written out.
TEST(GameFrame, ProtobufStatusBodies) {
  struct Case {
    BodyFormat format;
    int64_t status;
    std::string body;
  } cases[] = {
      {BodyFormat::protobuf, 104, bytes({1, 0x0A, 0x02, 0x08, 104})},
      {BodyFormat::protobuf, 300, bytes({1, 0x0A, 0x03, 0x08, 0xAC, 0x02})},
      {BodyFormat::protobufHeader, 0, bytes({2, 0, 0, 0, 2, 0x08, 0})},
      {BodyFormat::protobufHeader, 132, bytes({2, 0, 0, 0, 3, 0x08, 0x84, 0x01})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protobufStatusBody(c.format, c.status), c.body) << c.status;
  }
}

TEST(Token, HeadCarriesTheFieldsInTheirPlaces) {
  const std::string token = mintToken({"4242", "webgameqq", "17", "ws://127.0.0.1:9/ws/17", 1700000000123});
  auto decoded = base64::decode(token);
  ASSERT_TRUE(decoded);
  // The head is the comma-separated part before the first semicolon. Its order differs from that
  // of TokenSpec: the server id comes first and the uid last.
  const std::string head = decoded->substr(0, decoded->find(';'));
  const auto fields = split(head, ',');
  ASSERT_EQ(fields.size(), 11u);
  EXPECT_EQ(fields[0], "17");
  EXPECT_EQ(fields[1], "webgameqq");
  EXPECT_EQ(fields[3], "ws://127.0.0.1:9/ws/17");
  EXPECT_EQ(fields[4], "1700000000123");
  EXPECT_EQ(fields[10], "4242");
  EXPECT_NE(decoded->find(';'), std::string::npos);

  auto back = readToken(token);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->uid, "4242");
  EXPECT_EQ(back->createAtMs, 1700000000123);
  TokenSpec plain;
  plain.uid = "4242";
  EXPECT_NE(mintToken(plain), mintToken(plain));  // signed apart
}

TEST_F(StandinGameTest, ServesThePageForAnyQuery) {
  for (const char* query : {"?appkey=&pf=webgame&pfid=webgame", "", "?x=%E4%B8%AD"}) {
    auto page = ctl().get(std::string("/webgame/index.html") + query);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_NE(page->find("<script src=\"game.js\">"), std::string::npos);
  }
  auto script = ctl().get("/webgame/game.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->find("__require"), std::string::npos);
  auto picture = ctl().get("/webgame/res/DynRes/images/headpic/hero_icon308_global.png");
  ASSERT_TRUE(picture);
  // A PNG file begins with the byte 0x89, followed by these three letters.
  EXPECT_EQ(picture->substr(1, 3), "PNG");
  EXPECT_FALSE(ctl().get("/webgame/missing.html"));
}

TEST_F(StandinGameTest, LoginAnswersWithTheConfiguredStatusInEachFormat) {
  struct Case {
    int64_t status;
    BodyFormat format;
  } cases[] = {{0, BodyFormat::json}, {104, BodyFormat::json}, {116, BodyFormat::protobuf},
               {100, BodyFormat::protobufHeader}, {0, BodyFormat::protobufHeader}};
  int n = 0;
  for (const auto& c : cases) {
    // A fresh uid per case, 5000 to 5004, keeps the recorded logins apart, so exactly one is
    // expected below.
    const std::string uid = std::to_string(5000 + n++);
    ASSERT_TRUE(ctl().setLoginAnswer(uid, c.status, c.format));
    auto [socket, answer] = login(tokenFor(uid), "webgame");
    EXPECT_EQ(answer.seq, 1) << "the answer carries the request's sequence number";
    ASSERT_FALSE(answer.body.empty());
    EXPECT_EQ(answer.body[0], static_cast<char>(c.format));
    if (c.format == BodyFormat::json) {
      EXPECT_EQ(jsonPayload(answer)->at("s"), c.status);
    } else {
      EXPECT_EQ(answer.body, protobufStatusBody(c.format, c.status));
    }
    auto logins = ctl().received(uid);
    ASSERT_TRUE(logins);
    ASSERT_EQ(logins->logins.size(), 1u);
    EXPECT_EQ(logins->logins[0].status, c.status);
    EXPECT_EQ(logins->logins[0].platform, "webgame");
  }
}

TEST_F(StandinGameTest, SuccessfulLoginRenewsTheTokenThenSendsPlayerInfoAndTraffic) {
  ASSERT_TRUE(ctl().setPlayer("777", {{"name", "铁血战神"}, {"infoDelayMs", 20}, {"frameIntervalMs", 30}}));
  const std::string token = tokenFor("777");
  auto [socket, answer] = login(token, "webgame");
  auto body = jsonPayload(answer);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->at("s"), 0);
  auto renewed = readToken(body->value("serverInfoToken", ""));
  ASSERT_TRUE(renewed);
  EXPECT_GT(renewed->createAtMs, readToken(token)->createAtMs);
  EXPECT_EQ(renewed->uid, "777");

  // nextOf() discards what it skips, so the territory frame expected next must arrive after the
  // player info.
  auto info = socket->nextOf(cmd::kPlayerInfo, 5s);
  ASSERT_TRUE(info);
  EXPECT_EQ(jsonPayload(*info)->at("username"), "铁血战神");
  EXPECT_TRUE(socket->nextOf(cmd::kPushTerritoryInfo, 5s));

  EXPECT_TRUE(ctl().waitForConnection("777", 5s));
  auto connected = ctl().connected();
  ASSERT_TRUE(connected);
  EXPECT_EQ(*connected, std::vector<std::string>{"777"});
  EXPECT_FALSE(ctl().waitForConnection("778", 100ms));
}

TEST_F(StandinGameTest, RefusesALoginWhosePlatformDiffersFromTheToken) {
  // The token is minted for one platform and the login names another. The refusal is an ordinary
  // login answer with status 101, and the player isn't listed as connected.
  auto [socket, answer] = login(tokenFor("31", "webgameqq"), "webgame");
  EXPECT_EQ(jsonPayload(answer)->at("s"), 101);
  auto connected = ctl().connected();
  ASSERT_TRUE(connected);
  EXPECT_TRUE(connected->empty());
}

TEST_F(StandinGameTest, PushesReachTheLoggedInConnection) {
  // No periodic frames and a one-minute info delay keep other traffic out of the way of the
  // pushes.
  ASSERT_TRUE(ctl().setPlayer("88", {{"frameIntervalMs", 0}, {"infoDelayMs", 60000}}));
  auto [socket, answer] = login(tokenFor("88"), "webgame");
  // A JSON string whose text is an object, whose "d" is again a string of JSON. The push must
  // deliver it as a string, without unwrapping either layer.
  const json nested = json(json{{"d", json{{"type", 1}, {"endSec", 2145888001}}.dump()}}.dump());
  auto reached = ctl().kickOut("88", nested);
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, 1);
  auto kick = socket->nextOf(cmd::kPushKickOut, 5s);
  ASSERT_TRUE(kick);
  EXPECT_EQ(jsonPayload(*kick), nested);

  ASSERT_TRUE(ctl().disconnect("88", 112, BodyFormat::protobufHeader));
  auto bye = socket->nextOf(cmd::kUserDisconnect, 5s);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->body, protobufStatusBody(BodyFormat::protobufHeader, 112));

  // This push still arrives after the disconnect above, which shows that disconnect() sends a
  // frame and leaves the socket open.
  ASSERT_TRUE(ctl().restartRequest("88"));
  EXPECT_TRUE(socket->nextOf(cmd::kPushRestartGame, 5s));

  // An unknown player counts as zero connections reached, not as an error; the -1 fallback keeps a
  // failed call distinct from that.
  EXPECT_EQ(ctl().kickOut("nobody", json::object()).value_or(-1), 0);
}

TEST_F(StandinGameTest, AnswersRequestsRecordsFramesAndDrops) {
  ASSERT_TRUE(ctl().setPlayer("90", {{"frameIntervalMs", 0}}));
  auto [socket, answer] = login(tokenFor("90"), "webgame");
  socket->send(cmd::kMapWindow, 9, {{"k", 17}, {"x", 12}, {"y", 7}});
  auto window = socket->nextOf(cmd::kMapWindow, 5s);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->seq, 9);
  auto points = jsonPayload(*window);
  EXPECT_EQ(points->at("x"), 12);
  EXPECT_TRUE(points->at("points").is_array());

  auto got = ctl().received("90");
  ASSERT_TRUE(got);
  // The login is recorded as the first frame, so the map request is at index 1.
  ASSERT_EQ(got->frames.size(), 2u);
  EXPECT_EQ(got->frames[1].cmd, cmd::kMapWindow);
  EXPECT_EQ(got->frames[1].json.at("k"), 17);

  EXPECT_EQ(ctl().drop("90").value_or(-1), 1);
  EXPECT_FALSE(socket->nextOf(cmd::kPushTerritoryInfo, 5s));
  // This code means the WebSocket close handshake took place; a bare loss of the TCP connection
  // would give another error.
  EXPECT_EQ(socket->lastError, websocket::error::closed);
}

TEST_F(StandinGameTest, MapWindowsAreAnsweredFromTheWorldMap) {
  ASSERT_TRUE(ctl().setPlayer("92", {{"frameIntervalMs", 0}}));
  ASSERT_TRUE(ctl().setPlayer("93", {{"frameIntervalMs", 0}, {"mapBroken", true}}));
  struct Case {
    const char* uid;
    int64_t x, y;
    json expected;
  };
  const Case cases[] = {
      {"92", 12, 7, standin::mapWindowAnswer(17, 12, 7)},
      {"92", kMapSide, 0, {{"ok", false}, {"k", 17}, {"x", kMapSide}, {"y", 0}, {"err", "窗口不在地图上"}}},
      {"93", 12, 7, {{"ok", false}, {"k", 17}, {"x", 12}, {"y", 7}, {"err", "地图服务繁忙"}}},
  };
  int found = 0;
  for (int x = 0; x < 10; ++x) found += static_cast<int>(standin::mapWindowAnswer(17, x, 0)["points"].size());
  EXPECT_GT(found, 0) << "the map has points to find";
  EXPECT_TRUE(standin::mapWindowAnswer(17, 12, 7)["ok"]);
  for (const auto& c : cases) {
    auto [socket, answer] = login(tokenFor(c.uid), "webgame");
    socket->send(cmd::kMapWindow, 4, {{"k", 17}, {"x", c.x}, {"y", c.y}});
    auto window = socket->nextOf(cmd::kMapWindow, 5s);
    ASSERT_TRUE(window);
    EXPECT_EQ(jsonPayload(*window), c.expected) << c.uid << " " << c.x;
  }
}

TEST_F(StandinGameTest, SilencedPlayerGetsNoFrames) {
  ASSERT_TRUE(ctl().setPlayer("91", {{"frameIntervalMs", 20}, {"infoDelayMs", 0}}));
  auto [socket, answer] = login(tokenFor("91"), "webgame");
  ASSERT_TRUE(socket->nextOf(cmd::kPushTerritoryInfo, 5s));
  ASSERT_TRUE(ctl().silence("91"));
  // Frames already on their way may still arrive; after them, nothing for many intervals.
  int late = 0;
  // A quiet 300 ms spans fifteen of the 20 ms intervals. The limit of 20 ends the loop if frames
  // never stop, and the check below then fails.
  while (socket->next(300ms) && ++late < 20) {
  }
  EXPECT_LT(late, 20);
  // A timeout, unlike a close, shows that the silenced connection is still open.
  EXPECT_EQ(socket->lastError, asio::error::timed_out);
}

TEST_F(StandinGameTest, ServerListRules) {
  auto operatorLogin = ctl().call("/webgame/api/login", {{"uid", "12"}, {"serverId", "1"}, {"platform", "webgame"}});
  ASSERT_TRUE(operatorLogin);
  const std::string issued = operatorLogin->at("authCode");
  const std::string qqCode = json{{"access_token", "AT"}, {"openid", "OID"}, {"ret", 0}}.dump();
  // Leaving out the code is accepted for webgame, but an empty one is refused. A code issued by
  // the login call passes, webgameqq needs a JSON code with its fields present, and a request
  // without a platform is refused even with an issued code.
  struct Case {
    json params;
    bool ok;
  } cases[] = {
      {{{"platform", "webgame"}}, true},
      {{{"platform", "webgame"}, {"code", ""}}, false},
      {{{"platform", "appmobile"}, {"code", "stale"}}, false},
      {{{"platform", "webgame"}, {"code", issued}}, true},
      {{{"platform", "webgameqq"}, {"code", qqCode}}, true},
      {{{"platform", "webgameqq"}}, false},
      {{{"platform", "webgameqq"}, {"code", "{}"}}, false},
      {{{"code", issued}}, false},
  };
  for (const auto& c : cases) {
    auto answer = ctl().call("/webgame/api/serverlist", c.params);
    // A refusal is still a successful call; the verdict is in "ok".
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("ok"), c.ok) << c.params.dump();
  }
  auto got = ctl().received();
  ASSERT_TRUE(got);
  // Refused requests are recorded as well as accepted ones.
  EXPECT_EQ(got->serverLists.size(), std::size(cases));
}

// Outages end by themselves: the first attempt falls inside the window, and a later one (polled,
// as the window's end is the server's clock) is served as before.
TEST_F(StandinGameTest, RefusesLoginsForAWhileThenAcceptsThemAgain) {
  struct Case {
    std::string refused;  // the uid the refusal names
    std::string uid;      // the uid that logs in
  } cases[] = {{"61", "61"}, {"*", "62"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    ASSERT_TRUE(ctl().refuseLogins(c.refused, 109, 1500ms));
    const std::string token = tokenFor(c.uid);
    EXPECT_EQ(jsonPayload(login(token, "webgame").second)->at("s"), 109);
    bool accepted = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !accepted && std::chrono::steady_clock::now() < until;) {
      accepted = jsonPayload(login(token, "webgame").second)->at("s") == 0;
      if (!accepted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(accepted) << "the refusal did not end";
  }
  ASSERT_TRUE(ctl().refuseLogins("63", 100, 60s));
  EXPECT_EQ(jsonPayload(login(tokenFor("64"), "webgame").second)->at("s"), 0) << "another uid is not refused";
}

TEST_F(StandinGameTest, FailsPageLoadsForAWhileThenServesThemAgain) {
  ASSERT_TRUE(ctl().failPageLoads(1500ms));
  EXPECT_FALSE(ctl().get("/webgame/index.html"));
  EXPECT_TRUE(ctl().connected()) << "the control API stays up";
  bool served = false;
  for (auto until = std::chrono::steady_clock::now() + 10s; !served && std::chrono::steady_clock::now() < until;) {
    served = ctl().get("/webgame/index.html").has_value();
    if (!served) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(served) << "the pages did not come back";
}

TEST_F(StandinGameTest, ControlRejectsBadRequests) {
  EXPECT_FALSE(ctl().call("/control/refuse-logins", {{"uid", "1"}, {"status", 109}}));
  EXPECT_FALSE(ctl().call("/control/refuse-logins", {{"status", 109}, {"forMs", 10}}));
  EXPECT_FALSE(ctl().call("/control/fail-pages", {{"forMs", -1}}));
  EXPECT_FALSE(ctl().setPlayer("1", {{"loginFormat", "xml"}}));
  EXPECT_FALSE(ctl().setPlayer("1", {{"unknownKey", 1}}));
  EXPECT_FALSE(ctl().call("/control/push", {{"uid", "1"}}));
  EXPECT_FALSE(ctl().call("/control/token", json::object()));
}

}  // namespace
}  // namespace vn::standin
