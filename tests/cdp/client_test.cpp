/*
 * Exercises the CDP client against peers under the test's control, covering dialling, matching
 * replies to callers, event delivery, lost connections and evaluation results. Most tests give
 * FakeCdpPeer a callback that sees each command and decides what to answer and when, then connect
 * a client to it and compare what callers received with what the peer recorded. Replies find their
 * caller by id, so the peers can answer late, in reverse, twice or with nonsense. Data a callback
 * captures by reference is declared before the peer so that it outlives it. Tests that need a call
 * to be in flight first wait until the peer has received the command.
 */
#include "cdp/client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "cdp/seen_texts.h"
#include "support/loopback/fake_cdp_peer.h"
#include "support/loopback/http_stub.h"
#include "support/loopback/scripted_devtools.h"

namespace vn::cdp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::FakeCdpPeer;
using testsupport::ScriptedDevtools;

// ASSERT macros cannot be used in a function that returns a value, so a failed dial is recorded
// with EXPECT and returned as null. Callers have to check the pointer before using it.
std::shared_ptr<Client> dial(const FakeCdpPeer& peer) {
  auto client = Dial(Context(), peer.url());
  EXPECT_TRUE(client) << client.error().message();
  return client ? *client : nullptr;
}

std::vector<json> parsed(const std::vector<std::string>& texts) {
  std::vector<json> out;
  for (const auto& t : texts) out.push_back(json::parse(t));
  return out;
}

TEST(Dial, FailuresNameTheCause) {
  namespace net = boost::asio;
  net::io_context io;
  // Accepts connections into its backlog but never answers the handshake.
  net::ip::tcp::acceptor silent(io, {net::ip::make_address("127.0.0.1"), 0});
  const int silentPort = silent.local_endpoint().port();
  int closedPort;
  {
    // Binding to port 0 lets the system pick a free port. The acceptor closes at the end of the
    // block, so the port is known but nobody listens there and a connection is refused.
    net::ip::tcp::acceptor a(io, {net::ip::make_address("127.0.0.1"), 0});
    closedPort = a.local_endpoint().port();
  }
  testsupport::HttpStub notWebSocket([](const std::string&, int) { return testsupport::HttpStub::Answer{404, "no"}; });
  std::stop_source cancelled;
  // The stop is requested before any dialling, so the last row shows that Dial also notices a
  // context that had ended beforehand.
  cancelled.request_stop();

  struct Case {
    std::string url;
    Context ctx;
    std::string expected;  // the whole message, or its start and end around a "*"
  };
  // The first three rows fail on the address alone: a scheme other than ws, an empty host, and a
  // port above 65535. The others reach a socket and fail there or while waiting for the handshake.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1/devtools/page/x", Context(), "连接 CDP 失败: 无效的 WebSocket 地址 \"http://127.0.0.1:1/devtools/page/x\""},
      {"ws://:9222/x", Context(), "连接 CDP 失败: 无效的 WebSocket 地址 *"},
      {"ws://127.0.0.1:99999/x", Context(), "连接 CDP 失败: 无效的 WebSocket 地址 *"},
      {"ws://127.0.0.1:" + std::to_string(closedPort) + "/x", Context(), "连接 CDP 失败: Connection refused"},
      {"ws://127.0.0.1:" + std::to_string(notWebSocket.port()) + "/x", Context(), "连接 CDP 失败: *(HTTP 404)"},
      {"ws://127.0.0.1:" + std::to_string(silentPort) + "/x", Context::withTimeout(300ms), "连接 CDP 失败: 操作超时"},
      {"ws://127.0.0.1:" + std::to_string(silentPort) + "/x", Context::withStop(cancelled.get_token()),
       "连接 CDP 失败: 操作已取消"},
  };
  for (const auto& c : cases) {
    auto client = Dial(c.ctx, c.url);
    ASSERT_FALSE(client) << c.url;
    const std::string& message = client.error().message();
    // The text is split around the star. "连接 CDP 失败: *(HTTP 404)" needs that prefix and the ending
    // "(HTTP 404)", with anything between. A star in last place leaves an empty tail, which
    // matches every message.
    if (c.expected.find('*') != std::string::npos) {
      std::string_view head(c.expected.data(), c.expected.find('*'));
      std::string_view tail = std::string_view(c.expected).substr(head.size() + 1);
      EXPECT_TRUE(message.starts_with(head)) << message;
      EXPECT_TRUE(message.ends_with(tail)) << message;
    } else {
      EXPECT_EQ(message, c.expected);
    }
  }
}

TEST(Client, CommandsCarryIncreasingIdsAndTheirParams) {
  FakeCdpPeer peer;
  auto client = dial(peer);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Connected());
  EXPECT_EQ(client->URL(), peer.url());
  ASSERT_TRUE(client->Send(Context(), "Page.enable"));
  ASSERT_TRUE(client->Navigate("about:blank"));
  ASSERT_TRUE(client->Evaluate(Context(), "1+1"));
  ASSERT_TRUE(client->AddScriptOnNewDocument("window.x = 1"));

  auto sent = parsed(peer.received());
  ASSERT_EQ(sent.size(), 4u);
  // Ids start at 1 on a new connection and rise by one per command, whichever method sent it.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["id"], i + 1);
  EXPECT_EQ(sent[0], json({{"id", 1}, {"method", "Page.enable"}}));  // no params key at all
  EXPECT_EQ(sent[1]["params"], json({{"url", "about:blank"}}));
  EXPECT_EQ(sent[2]["method"], "Runtime.evaluate");
  // The whole object is compared, so an added or dropped parameter fails too. awaitPromise is what
  // makes a promise yield its settled value instead of a handle.
  EXPECT_EQ(sent[2]["params"],
            json({{"expression", "1+1"}, {"returnByValue", true}, {"awaitPromise", true}, {"timeout", 30000}}));
  EXPECT_EQ(sent[3]["method"], "Page.addScriptToEvaluateOnNewDocument");
  EXPECT_EQ(sent[3]["params"], json({{"source", "window.x = 1"}}));
}

TEST(Client, ConcurrentCallersEachGetTheirOwnReply) {
  constexpr int kCallers = 50;
  // Holds every command until all have arrived, then answers them in reverse order.
  std::vector<json> held;
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    held.push_back(command);
    // Nothing is answered before the fiftieth command arrives. A client that allowed one
    // outstanding command at a time would get stuck here until its callers' 10 s ran out.
    if (held.size() < kCallers) return;
    // The reply carries the n of the command it answers, so a reply delivered to the wrong caller
    // shows up as a wrong number.
    for (auto it = held.rbegin(); it != held.rend(); ++it) p.reply((*it)["id"], {{"n", (*it)["params"]["n"]}});
  });
  auto client = dial(peer);
  ASSERT_TRUE(client);
  // Sized in advance so that each caller writes only its own element. The block below joins the
  // callers before the results are checked.
  std::vector<Result<std::string>> results(kCallers);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] { results[i] = client->Send(Context::withTimeout(10s), "Test.echo", {{"n", i}}); });
  }
  for (int i = 0; i < kCallers; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().message();
    EXPECT_EQ(json::parse(*results[i]), json({{"n", i}}));
  }
}

TEST(Client, OneThreadCanHaveManyCommandsInFlight) {
  constexpr size_t kCalls = 20;
  // Answers nothing until every command is in, then all of them, newest first; an evaluation
  // gets its expression's number back as the value.
  std::vector<json> held;
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    held.push_back(command);
    if (held.size() < kCalls) return;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      const json& c = *it;
      if (c["method"] == "Runtime.evaluate")
        p.reply(c["id"], {{"result", {{"type", "number"}, {"value", std::stoi(c["params"]["expression"].get<std::string>())}}}});
      else
        p.reply(c["id"], c["params"]);
    }
  });
  auto client = dial(peer);
  ASSERT_TRUE(client);
  std::vector<PendingCall> calls;
  // Even numbers are plain commands and odd ones evaluations, so both kinds wait side by side and
  // share one sequence of ids.
  for (size_t i = 0; i < kCalls; ++i)
    calls.push_back(i % 2 ? client->EvaluateAsync(std::to_string(i)) : client->SendAsync("Test.echo", {{"n", i}}));
  for (size_t i = 0; i < kCalls; ++i) {
    auto r = calls[i].wait(Context::withTimeout(10s));
    ASSERT_TRUE(r) << r.error().message();
    // An evaluation gives the bare value, "7" for i = 7, while a plain command gives the result
    // object as JSON text, {"n":6} for i = 6.
    EXPECT_EQ(*r, i % 2 ? std::to_string(i) : json({{"n", i}}).dump());
  }

  // From now on every command makes the peer answer all earlier ones again: replies to calls
  // already answered or given up find nobody and are dropped.
  { auto abandoned = client->SendAsync("Test.echo", {{"n", -1}}); }
  // This is the twenty-second command, so the peer sends 22 replies with this one's first. The
  // other 21 belong to the twenty calls already collected and the abandoned one.
  auto next = client->SendAsync("Test.echo", {{"n", 99}}).wait(Context::withTimeout(10s));
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(json::parse(*next), json({{"n", 99}}));

  client->Close();
  // After a close the asynchronous form still returns a call object. The error comes out of wait,
  // which must return even though its context sets no limit.
  auto afterClose = client->SendAsync("Test.echo");
  auto r = afterClose.wait(Context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNotConnected));
}

TEST(Client, CallerWhoseContextEndsGivesUpAndTheLateReplyIsDropped) {
  // The context is built on the calling thread just before the send. The second function runs on
  // the test's thread once the peer has the command, so a cancellation there hits a call already
  // under way.
  struct Ending {
    const char* name;
    std::function<Context(std::stop_source&)> context;
    std::function<void(std::stop_source&)> afterCommandArrived;
    const Error& expected;
  };
  const std::vector<Ending> endings = {
      {"deadline", [](std::stop_source&) { return Context::withTimeout(100ms); }, [](std::stop_source&) {},
       ErrDeadlineExceeded},
      {"cancelled while waiting", [](std::stop_source& s) { return Context::withStop(s.get_token()); },
       [](std::stop_source& s) { s.request_stop(); }, ErrCanceled},
      {"cancelled before", [](std::stop_source& s) {
         // The stop comes before the send, yet the test still expects the command to reach the
         // peer: an ended context cuts short the wait for the reply, not the write.
         s.request_stop();
         return Context::withStop(s.get_token());
       },
       [](std::stop_source&) {}, ErrCanceled},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    // Answers "Test.echo" at once and leaves "Test.slow" for the test to answer.
    FakeCdpPeer peer([](const json& command, FakeCdpPeer& p) {
      if (command["method"] == "Test.echo") p.reply(command["id"], command["params"]);
    });
    auto client = dial(peer);
    ASSERT_TRUE(client);
    std::stop_source stop;
    Result<std::string> slow;
    std::jthread caller([&] { slow = client->Send(e.context(stop), "Test.slow"); });
    // Without this wait the stop could come before the send, and the "cancelled while waiting" row
    // would test the same thing as "cancelled before".
    EXPECT_TRUE(peer.waitForReceived(1));
    e.afterCommandArrived(stop);
    // The caller writes slow without a lock, so it has to be joined before the result is read.
    caller.join();
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().is(e.expected)) << slow.error().message();

    // Id 1 is the abandoned command, the first on this connection. The late reply goes out ahead
    // of the echo replies, so the client has to get past it before it can answer the calls below.
    peer.reply(1, {{"late", true}});
    for (int n = 0; n < 3; ++n) {
      auto r = client->Send(Context::withTimeout(10s), "Test.echo", {{"n", n}});
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(json::parse(*r), json({{"n", n}}));
    }
    EXPECT_TRUE(client->Connected());
  }
}

TEST(Client, LosingTheConnectionReleasesEveryWaitingCall) {
  // The same expectations are run for a close from the client's side and for a connection dropped
  // by the peer. Callers must not be able to tell them apart by the error.
  struct Loss {
    const char* name;
    std::function<void(Client&, FakeCdpPeer&)> lose;
  };
  const std::vector<Loss> losses = {
      {"Close", [](Client& c, FakeCdpPeer&) { EXPECT_TRUE(c.Close()); }},
      {"browser went away", [](Client&, FakeCdpPeer& p) { p.drop(); }},
  };
  for (const auto& loss : losses) {
    SCOPED_TRACE(loss.name);
    FakeCdpPeer peer([](const json&, FakeCdpPeer&) {});  // never answers
    auto client = dial(peer);
    ASSERT_TRUE(client);
    std::vector<Result<std::string>> results(3);
    {
      std::vector<std::jthread> callers;
      for (int i = 0; i < 3; ++i) callers.emplace_back([&, i] { results[i] = client->Send(Context(), "Test.never"); });
      // All three commands have to be with the peer before the connection is lost. Otherwise a
      // late caller would fail on sending and not while waiting.
      EXPECT_TRUE(peer.waitForReceived(3));
      loss.lose(*client, peer);
    }
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(ErrNotConnected));
      EXPECT_EQ(r.error().message(), "CDP 未连接");
    }
    EXPECT_FALSE(client->Connected());

    // Later commands fail at once and write nothing.
    ASSERT_TRUE(peer.waitForDisconnect());
    // The peer has seen the disconnect by now, so its record is final. The count of three below
    // shows that this evaluation was refused before anything was written.
    auto after = client->Evaluate(Context(), "1");
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().is(ErrNotConnected));
    EXPECT_EQ(peer.received().size(), 3u);
  }
}

TEST(Client, EveryHandlerGetsEveryEventInOrder) {
  FakeCdpPeer peer;
  auto client = dial(peer);
  ASSERT_TRUE(client);
  // The handlers own these recorders jointly with the test, so a handler that is still registered
  // never refers to a destroyed one.
  auto first = std::make_shared<Seen>(), second = std::make_shared<Seen>(), faulty = std::make_shared<Seen>();
  client->On("Network.webSocketFrameReceived", [first](std::string_view p) { first->add(p); });
  client->On("Network.webSocketFrameReceived", [second](std::string_view p) { second->add(p); });
  // Records first and throws afterwards, so the count shows how often it was called even though no
  // call finishes normally.
  client->On("Runtime.consoleAPICalled", [faulty](std::string_view p) {
    faulty->add(p);
    throw std::runtime_error("handler fault");
  });

  constexpr int kFrames = 200;
  std::vector<std::string> frames;
  for (int i = 0; i < kFrames; ++i) {
    // The text kept for comparison and the params sent come from the same JSON value and serialise
    // identically, so the raw text given to a handler can be compared as a string.
    frames.push_back(json({{"requestId", "1"}, {"seq", i}}).dump());
    peer.send(json({{"method", "Network.webSocketFrameReceived"}, {"params", json::parse(frames.back())}}).dump());
    // Fires at i = 0, 20, ... 180, ten times in all, which is the kFrames / 20 expected below.
    // These events are interleaved with the frames, so a throw that disturbed delivery would leave
    // a gap in the other lists.
    if (i % 20 == 0) peer.send(R"({"method":"Runtime.consoleAPICalled","params":{"type":"log"}})");
    if (i % 50 == 0) peer.send(R"({"method":"Page.loadEventFired","params":{}})");  // nobody listens
  }
  ASSERT_TRUE(first->waitFor(kFrames));
  ASSERT_TRUE(second->waitFor(kFrames));
  ASSERT_TRUE(faulty->waitFor(kFrames / 20));
  // Comparing the whole lists checks order and content, and also that no event was delivered
  // twice.
  EXPECT_EQ(first->items(), frames);
  EXPECT_EQ(second->items(), frames);
  // The throwing handler was called for every event, and the connection carries on.
  EXPECT_EQ(faulty->items().size(), static_cast<size_t>(kFrames / 20));
  EXPECT_TRUE(client->SendTimeout("Test.after"));
}

TEST(Client, MessagesThatDoNotDecodeAreSkipped) {
  // Several rows carry id 1 or something close to it, such as "1" as a string, 1.5, or an id
  // inside an array. That is the id of the command waiting at that moment, so a lenient decoder
  // would complete it with the wrong answer. The row with id 123456 is well formed but has no
  // caller.
  const std::vector<std::string> garbage = {
      "not json at all",
      R"({"id":)",
      R"({"id":"1","result":{}})",
      R"({"id":1.5,"result":{}})",
      R"({"id":1,"error":7})",
      R"({"id":1,"result":{"a":}})",
      R"([{"id":1,"result":{}}])",
      R"({"method":42,"params":{}})",
      R"({"id":123456,"result":{"nobody":"waits"}})",
      R"({"params":{"no":"method"}})",
      "",
  };
  FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
    // The garbage goes out while the command is still waiting, followed by one valid event and the
    // true reply. Both must still arrive, which shows that a bad message is skipped by itself and
    // does not end the reading.
    for (const auto& g : garbage) p.send(g);
    p.send(R"({"method":"Test.event","params":{"after":"garbage"}})");
    p.reply(command["id"], {{"real", true}});
  });
  auto client = dial(peer);
  ASSERT_TRUE(client);
  auto seen = std::make_shared<Seen>();
  // Registered before the command is sent, because the peer emits the event ahead of its reply.
  client->On("Test.event", [seen](std::string_view p) { seen->add(p); });
  auto r = client->SendTimeout("Test.ping");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::parse(*r), json({{"real", true}}));
  // The reply can reach this thread before the handler has run, so the event is waited for
  // separately.
  ASSERT_TRUE(seen->waitFor(1));
  EXPECT_EQ(seen->items(), std::vector<std::string>{R"({"after":"garbage"})"});
  EXPECT_TRUE(client->Connected());
}

TEST(Client, EnableStopsAtTheFirstRejectedDomain) {
  // The expected methods fix the order in which Enable works: Page, Runtime, Network. Rejecting
  // Runtime.enable therefore means Network.enable is not sent.
  struct Case {
    std::string rejected;  // "" for none
    std::vector<std::string> expectedMethods;
  };
  const std::vector<Case> cases = {
      {"", {"Page.enable", "Runtime.enable", "Network.enable", "Test.marker"}},
      {"Page.enable", {"Page.enable", "Test.marker"}},
      {"Runtime.enable", {"Page.enable", "Runtime.enable", "Test.marker"}},
      {"Network.enable", {"Page.enable", "Runtime.enable", "Network.enable", "Test.marker"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rejected);
    FakeCdpPeer peer([&](const json& command, FakeCdpPeer& p) {
      // An empty rejected string equals no method name, so in the first row every command is
      // accepted.
      if (command["method"] == c.rejected)
        p.replyError(command["id"], -32000, command["method"].get<std::string>() + " is not allowed");
      else
        p.reply(command["id"], json::object());
    });
    auto client = dial(peer);
    ASSERT_TRUE(client);
    auto enabled = client->Enable();
    if (c.rejected.empty()) {
      EXPECT_TRUE(enabled) << enabled.error().message();
    } else {
      ASSERT_FALSE(enabled);
      // The error keeps the browser's code and text: code -32000 for Page.enable reads "CDP 错误
      // [-32000]: Page.enable is not allowed".
      EXPECT_EQ(enabled.error().message(), "CDP 错误 [-32000]: " + c.rejected + " is not allowed");
    }
    // Anything Enable still sent would arrive before this marker.
    ASSERT_TRUE(client->SendTimeout("Test.marker"));
    EXPECT_EQ(peer.methods(), c.expectedMethods);
  }
}

TEST(Client, EvaluateConvertsWhatThePageReturns) {
  // The peer returns, as the evaluation result, the expression text parsed as a reply body.
  FakeCdpPeer peer([](const json& command, FakeCdpPeer& p) {
    // The expression is spliced in unquoted, so each test string becomes the exact reply body.
    // That allows shapes such as a result without a value, which a helper that builds replies
    // might not produce.
    p.send(R"({"id":)" + command["id"].dump() + R"(,"result":)" + command["params"]["expression"].get<std::string>() + "}");
  });
  auto client = dial(peer);
  ASSERT_TRUE(client);
  auto five = R"({"result":{"type":"number","value":5,"description":"5"}})";
  auto undefinedValue = R"({"result":{"type":"undefined"}})";
  // The \n is a JSON escape inside a raw string, so the client sees a real line break and keeps
  // only "Error: a". The "Uncaught" text does not appear in the message.
  auto thrown = R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: a\n at b"}}})";
  EXPECT_EQ(client->EvaluateString(five).value_or("error"), "5");
  // The fallback is the opposite of the expected value, so a failed evaluation cannot pass for a
  // correct false. The check for true below falls back to false for the same reason.
  EXPECT_EQ(client->EvaluateBool(five).value_or(true), false);
  EXPECT_EQ(client->EvaluateString(undefinedValue).value_or("error"), "");
  EXPECT_EQ(client->EvaluateBool(undefinedValue).value_or(true), false);
  EXPECT_EQ(client->EvaluateBool(R"({"result":{"type":"boolean","value":true}})").value_or(false), true);
  for (auto r : {client->EvaluateString(thrown), client->Evaluate(Context(), thrown)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "JS 异常: Error: a");
  }
  auto bool_ = client->EvaluateBool(thrown);
  ASSERT_FALSE(bool_);
  EXPECT_EQ(bool_.error().message(), "JS 异常: Error: a");
}

TEST(Client, FailedCommandsStillUseUpTheirIds) {
  auto [client, transport] = ScriptedDevtools::connect();
  // The first write to the connection fails and the second succeeds. The list counts write calls,
  // not commands, which matters because one command below gets no write at all.
  transport->failWriteCalls({true, false});

  auto writeFailed = client->SendTimeout("Test.first");
  ASSERT_FALSE(writeFailed);
  EXPECT_EQ(writeFailed.error().message(), "发送命令失败: connection reset by peer");

  // These two bytes are not valid UTF-8, which JSON text cannot carry, so the command fails while
  // it is being serialised. The caller must get an error and not an exception.
  auto unserialisable = client->SendTimeout("Test.second", {{"text", std::string("\xff\xfe")}});
  ASSERT_FALSE(unserialisable);
  EXPECT_FALSE(unserialisable.error().message().empty());

  ASSERT_TRUE(client->SendTimeout("Test.third"));
  EXPECT_EQ(transport->writeCalls(), 2u);  // the unserialisable command never reached the connection
  auto written = transport->commands();
  // The transport records only what was really written, so the command whose write failed is
  // missing here although it counted as a write call.
  ASSERT_EQ(written.size(), 1u);
  // Id 1 went to the failed write and id 2 to the command that could not be serialised. Ids are
  // not handed out again, so a stray reply to an earlier command cannot match a later one.
  EXPECT_EQ(written[0]["id"], 3);
  // A single failed write is reported to its caller and does not mark the connection as lost.
  EXPECT_TRUE(client->Connected());
}

}  // namespace
}  // namespace vn::cdp
