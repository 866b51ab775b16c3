// The client over real loopback sockets, where the event loop that serves every connection
// can go wrong: many connections coming and going with commands in flight, control frames
// from the peer while a long write is under way, a peer that reads slowly, and shut-down
// with connections open.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cdp/client.h"
#include "cdp/seen_texts.h"
#include "support/devtools_standin/devtools_standin.h"
#include "support/loopback/fake_cdp_peer.h"
#include "support/wait_until.h"

namespace vn::cdp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::DevtoolsStandin;
using testsupport::FakeCdpPeer;
using testsupport::waitUntil;

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::shared_ptr<Client> dial(const std::string& url) {
  auto client = Dial(Context::withTimeout(30s), url);
  EXPECT_TRUE(client) << client.error().message();
  return client ? *client : nullptr;
}

// Threads that exist once one client has been used: the event loop and the event pool.
size_t settledThreadCount(const DevtoolsStandin& standin) {
  auto warm = dial(standin.pageURL(0));
  warm->On("Network.webSocketFrameReceived", [](std::string_view) {});
  EXPECT_TRUE(warm->Enable());
  warm.reset();
  return threadCount();
}

TEST(LoopConnection, ManyConnectionsComeAndGoWhileCommandsAreInFlight) {
  constexpr int kTargets = 8, kWorkers = 12, kRounds = 12, kCalls = 10;
  DevtoolsStandin standin({.targets = kTargets, .framesPerSecond = 200, .scene = "world"});
  const size_t threadsBefore = settledThreadCount(standin);
  const size_t connectionsBefore = standin.counts().connections;

  std::atomic<int> answered{0}, releasedByClose{0}, running{kWorkers};
  std::atomic<size_t> mostThreads{0};
  std::vector<std::string> failures(kWorkers);
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        for (int round = 0; round < kRounds; ++round) {
          auto client = dial(standin.pageURL((w + round) % kTargets));
          if (!client) return;
          auto frames = std::make_shared<std::atomic<int>>(0);
          client->On("Network.webSocketFrameReceived", [frames](std::string_view) { ++*frames; });
          client->OnInline("Network.webSocketFrameReceived", [frames](std::string_view) { ++*frames; });
          if (auto enabled = client->Enable(); !enabled) failures[w] = enabled.error().message();
          std::vector<PendingCall> calls;
          for (int i = 0; i < kCalls; ++i) calls.push_back(client->EvaluateAsync("scene()"));
          switch (round % 3) {
            case 0:  // every call is answered
              for (auto& call : calls) {
                auto r = call.wait(Context::withTimeout(30s));
                if (r && *r == R"("world")") ++answered;
                else failures[w] = r ? *r : r.error().message();
              }
              break;
            case 1:  // closed under the calls: each one is answered or released
              (void)client->Close();
              for (auto& call : calls) {
                auto r = call.wait(Context::withTimeout(30s));
                if (r) ++answered;
                else if (r.error().is(ErrNotConnected)) ++releasedByClose;
                else failures[w] = r.error().message();
              }
              break;
            default:  // dropped with the calls unanswered
              calls.clear();
              break;
          }
        }
        --running;
      });
    while (running > 0) {
      mostThreads = std::max(mostThreads.load(), threadCount());
      std::this_thread::sleep_for(5ms);
    }
  }
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_GE(answered.load(), kWorkers * (kRounds / 3) * kCalls);
  EXPECT_EQ(standin.counts().connections - connectionsBefore, static_cast<size_t>(kWorkers * kRounds));
  // Connections cost no threads: beyond the callers themselves the count never grew.
  EXPECT_LE(mostThreads.load(), threadsBefore + kWorkers);
  EXPECT_TRUE(waitUntil([&] { return standin.counts().open == 0; }, 30s)) << standin.counts().open;
  EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(LoopConnection, ShutDownWithConnectionsOpenLeavesNothingRunning) {
  constexpr int kClients = 40;
  DevtoolsStandin standin({.targets = kClients, .framesPerSecond = 100});
  const size_t threadsBefore = settledThreadCount(standin);

  auto inlineCalls = std::make_shared<std::atomic<int>>(0);
  std::vector<std::shared_ptr<Client>> closed, dropped;
  for (int i = 0; i < kClients; ++i) {
    auto client = dial(standin.pageURL(i));
    ASSERT_TRUE(client);
    client->OnInline("Network.webSocketFrameReceived", [inlineCalls](std::string_view) { ++*inlineCalls; });
    client->On("Network.webSocketFrameReceived", [](std::string_view) {});
    ASSERT_TRUE(client->Enable());
    (i % 2 ? closed : dropped).push_back(std::move(client));
  }
  EXPECT_EQ(threadCount(), threadsBefore);
  ASSERT_TRUE(waitUntil([&] { return *inlineCalls >= kClients * 5; }, 30s));

  // Callers blocked on clients that are closed under them: each is released, none waits out
  // its time.
  std::vector<Result<std::string>> blocked(closed.size());
  {
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < closed.size(); ++i)
      callers.emplace_back([&, i, client = closed[i]] {
        do blocked[i] = client->Evaluate(Context::withTimeout(60s), "1");
        while (blocked[i]);
      });
    for (auto& c : closed) (void)c->Close();
  }
  for (const auto& r : blocked) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrNotConnected)) << r.error().message();
  }
  closed.clear();

  // Clients destroyed while their events stream in: once they are gone, no inline handler
  // runs any more, whatever was still on its way.
  dropped.clear();
  const int seen = *inlineCalls;
  EXPECT_TRUE(waitUntil([&] { return standin.counts().open == 0; }, 30s)) << standin.counts().open;
  EXPECT_EQ(*inlineCalls, seen);
  EXPECT_EQ(threadCount(), threadsBefore);
}

// A peer that holds its reading after a first command, so that a long command that follows
// stays in the middle of being written.
struct StalledPeer {
  FakeCdpPeer peer;
  std::shared_ptr<Client> client;
  StalledPeer() {
    client = dial(peer.url());
    peer.holdReading();
    EXPECT_TRUE(client->SendTimeout("Test.first"));
  }
};

TEST(LoopConnection, PingDuringALongWriteIsAnsweredAfterIt) {
  StalledPeer s;
  const std::string blob(16 << 20, 'b');
  auto call = s.client->SendAsync("Test.big", {{"blob", blob}});
  s.peer.ping("mid-write");
  // The ping and this event come in order on the same connection: once the event is seen,
  // the pong waits behind the long write.
  auto marker = std::make_shared<Seen>();
  s.client->On("Test.marker", [marker](std::string_view p) { marker->add(p); });
  s.peer.send(R"({"method":"Test.marker","params":{}})");
  ASSERT_TRUE(marker->waitFor(1, 30s));
  s.peer.resumeReading();

  auto r = call.wait(Context::withTimeout(60s));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(waitUntil([&] { return s.peer.pongs().size() == 1; }, 30s));
  EXPECT_EQ(s.peer.pongs()[0], "mid-write");
  auto received = s.peer.received();
  ASSERT_EQ(received.size(), 2u);
  auto big = json::parse(received[1]);
  EXPECT_EQ(big["method"], "Test.big");
  EXPECT_TRUE(big["params"]["blob"] == blob);
  EXPECT_TRUE(s.client->SendTimeout("Test.after"));
}

TEST(LoopConnection, PeerClosingDuringALongWriteReleasesCallsAndGetsItsAnswer) {
  StalledPeer s;
  auto big = s.client->SendAsync("Test.big", {{"blob", std::string(16 << 20, 'b')}});
  Result<std::string> waiting;
  std::jthread caller([&] { waiting = s.client->Send(Context::withTimeout(60s), "Test.waiting"); });
  s.peer.closeHandshake();
  caller.join();
  ASSERT_FALSE(waiting);
  EXPECT_TRUE(waiting.error().is(ErrNotConnected)) << waiting.error().message();
  auto r = big.wait(Context::withTimeout(60s));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNotConnected)) << r.error().message();
  EXPECT_FALSE(s.client->Connected());
  // The peer read past the long command to a well-formed closing answer.
  ASSERT_TRUE(s.peer.waitForDisconnect(30s));
  EXPECT_TRUE(s.peer.closedCleanly());
}

TEST(LoopConnection, SlowReaderGetsEveryCommandInOrder) {
  StalledPeer s;
  constexpr int kCommands = 2000;
  const std::string padding(8 << 10, 'p');  // 16 MiB in all, far more than the socket buffers hold
  std::vector<PendingCall> calls;
  for (int i = 0; i < kCommands; ++i) calls.push_back(s.client->SendAsync("Test.seq", {{"n", i}, {"pad", padding}}));
  s.peer.resumeReading();
  for (auto& call : calls) {
    auto r = call.wait(Context::withTimeout(60s));
    ASSERT_TRUE(r) << r.error().message();
  }
  auto received = s.peer.received();
  ASSERT_EQ(received.size(), kCommands + 1u);
  for (int i = 0; i < kCommands; ++i) {
    auto command = json::parse(received[i + 1]);
    ASSERT_EQ(command["id"], i + 2);
    ASSERT_EQ(command["params"]["n"], i);
    ASSERT_EQ(command["params"]["pad"].get<std::string>().size(), padding.size());
  }
}

}  // namespace
}  // namespace vn::cdp
