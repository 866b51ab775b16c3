/*
 * Exercises the monitor by feeding it synthetic DevTools frame events, or raw message bytes, and
 * then checking its history, per-command counts, timestamps and subscriber calls. Delivery happens
 * inside the feeding call, so single-threaded tests can inspect the results as soon as it returns.
 * A recording helper collects delivered frames under its own mutex, which lets the concurrent test
 * share it between threads. Subscribers are registered before the frames they should see are fed
 * in.
 */
#include "wsmon/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/time.h"
#include "wsmon/game_messages.h"

namespace vn::wsmon {
namespace {

using testing::frameEventParams;
using testing::gameMessage;
using testing::gameMessageWithLength;

// Everything a subscriber saw, safe to fill from several delivering threads.
struct Seen {
  std::mutex mu;
  std::vector<Frame> frames;
  // The callback captures this object's address, so the Seen must stay alive and in place while
  // frames are being delivered.
  Monitor::Subscriber subscriber() {
    return [this](const Frame& f) {
      std::lock_guard lk(mu);
      frames.push_back(f);
    };
  }
  size_t size() {
    std::lock_guard lk(mu);
    return frames.size();
  }
};

TEST(Monitor, RecordsCountsAndDeliversAnInboundFrame) {
  Monitor m;
  Seen kickOut, other;
  m.On(5, kickOut.subscriber());
  m.On(6, other.subscriber());
  // Three big-endian words, command 5, sequence 7 and length 3, then the masked body. Sequence 7
  // gives key bytes 1, 1, 1, 7, so 00 7B 7D (format 0 and "{}") becomes 01 7A 7C. The explicit
  // size 15 keeps the zero bytes from ending the string.
  const std::string example("\x00\x00\x00\x05\x00\x00\x00\x07\x00\x00\x00\x03\x01\x7A\x7C", 15);

  int64_t before = nowUnixMs();
  m.onFrameReceived(frameEventParams(example));
  int64_t after = nowUnixMs();

  ASSERT_EQ(kickOut.size(), 1u);
  EXPECT_EQ(other.size(), 0u);
  const Frame& f = kickOut.frames[0];
  EXPECT_EQ(f.Dir, "in");
  EXPECT_EQ(f.Cmd, 5);
  EXPECT_EQ(f.Seq, 7);
  EXPECT_EQ(f.Len, 3);
  EXPECT_EQ(f.JSON, "{}");
  EXPECT_GE(f.At, before);
  EXPECT_LE(f.At, after);
  EXPECT_EQ(m.Recent(0), std::vector<Frame>{f});
  EXPECT_EQ(m.Stats(), (std::unordered_map<int32_t, int64_t>{{5, 1}}));
  ASSERT_TRUE(m.LastInboundAt());
  // The frame's own time and the last inbound time must agree to the millisecond.
  EXPECT_EQ(toUnixMs(*m.LastInboundAt()), f.At);
  EXPECT_FALSE(m.LastClosedAt());
}

TEST(Monitor, IgnoresWhatIsNotAGameMessage) {
  // One byte short of the 12-byte header of three 32-bit fields.
  const std::string eleven = gameMessage(5, 7, 0, "{}").substr(0, 11);
  const std::string params[] = {
      frameEventParams(eleven),
      frameEventParams("{\"cmd\":5}", 1),  // a text WebSocket message
      R"({"response":{"opcode":2,"payloadData":"not base64!"}})",
      "not json",
  };
  for (const std::string& p : params) {
    SCOPED_TRACE(p);
    Monitor m;
    Seen seen;
    m.On(5, seen.subscriber());
    m.onFrameReceived(p);
    EXPECT_EQ(m.Total(), 0);
    EXPECT_TRUE(m.Recent(0).empty());
    EXPECT_TRUE(m.Stats().empty());
    EXPECT_EQ(seen.size(), 0u);
    EXPECT_FALSE(m.LastInboundAt());
  }
}

TEST(Monitor, RecordsAFrameWhoseBodyIsCutShort) {
  Monitor m;
  Seen seen;
  m.On(5, seen.subscriber());
  // The header declares 10 body bytes but only 3 follow: Len keeps the declared 10 and the format
  // byte is still read, while JSON and Raw stay unset.
  m.onFrameReceived(frameEventParams(gameMessageWithLength(5, 7, 10, std::string("\x00{}", 3))));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.frames[0].Len, 10);
  EXPECT_EQ(seen.frames[0].Format, 0);
  EXPECT_FALSE(seen.frames[0].hasJSON());
  EXPECT_TRUE(seen.frames[0].Raw.empty());
  EXPECT_EQ(m.Stats().at(5), 1);
  EXPECT_EQ(m.Total(), 1);
}

TEST(Monitor, KeepsTheNewestFramesButCountsThemAll) {
  Monitor m;
  // One frame over capacity pushes out sequence 1, so the history starts at 2 and index i holds
  // sequence i + 2.
  const int kSent = Monitor::kDefaultMaxFrames + 1;
  for (int seq = 1; seq <= kSent; ++seq) m.onFrameReceived(frameEventParams(gameMessage(10020, seq, 0, "{}")));

  // Total is the number of frames held, so it stops at capacity while Stats keeps counting.
  EXPECT_EQ(m.Total(), Monitor::kDefaultMaxFrames);
  EXPECT_EQ(m.Stats().at(10020), kSent);
  auto newest = m.Recent(1);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].Seq, kSent);
  // Zero, negative and oversized requests all return the whole history, oldest first.
  for (int n : {0, -3, kSent + 10, Monitor::kDefaultMaxFrames}) {
    auto all = m.Recent(n);
    ASSERT_EQ(all.size(), size_t(Monitor::kDefaultMaxFrames)) << n;
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].Seq, int32_t(i + 2)) << "n " << n << " at " << i;
  }
  auto last3 = m.Recent(3);
  ASSERT_EQ(last3.size(), 3u);
  EXPECT_EQ(last3[0].Seq, kSent - 2);
  EXPECT_EQ(last3[2].Seq, kSent);
}

TEST(Monitor, OutgoingFramesAreKeptAndDeliveredButNotCounted) {
  Monitor m;
  Seen seen;
  m.On(1, seen.subscriber());
  m.onFrameSent(frameEventParams(gameMessage(1, 1, 0, R"({"token":"x"})")));
  ASSERT_EQ(m.Recent(0).size(), 1u);
  EXPECT_EQ(m.Recent(0)[0].Dir, "out");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.frames[0].Dir, "out");
  EXPECT_TRUE(m.Stats().empty());
  EXPECT_FALSE(m.LastInboundAt());
}

TEST(Monitor, ThrowingSubscriberDoesNotStopTheOthers) {
  Monitor m;
  Seen after;
  std::vector<int> seenTotals;
  m.On(5, [](const Frame&) { throw std::runtime_error("subscriber bug"); });
  // Not derived from std::exception, so catching only that type would let it escape.
  m.On(5, [](const Frame&) { throw 42; });
  // A subscriber may call back into the monitor: it runs outside the lock.
  m.On(5, [&](const Frame&) {
    // Reads 1 because the frame is recorded before subscribers run.
    seenTotals.push_back(m.Total());
    // Registered while command 5 is being delivered, this subscription must catch the later
    // command 6 message.
    m.On(6, after.subscriber());
  });
  m.On(5, after.subscriber());

  m.processBytes(gameMessage(5, 1, 0, "{}"), kDirIn);
  m.processBytes(gameMessage(6, 2, 0, "{}"), kDirIn);

  EXPECT_EQ(seenTotals, std::vector<int>{1});
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.frames[0].Cmd, 5);
  EXPECT_EQ(after.frames[1].Cmd, 6);
}

TEST(Monitor, RemembersTheLastSocketClosure) {
  Monitor m;
  EXPECT_FALSE(m.LastClosedAt());
  int64_t before = nowUnixMs();
  m.onSocketClosed();
  ASSERT_TRUE(m.LastClosedAt());
  EXPECT_GE(toUnixMs(*m.LastClosedAt()), before);
  EXPECT_LE(toUnixMs(*m.LastClosedAt()), nowUnixMs());
  EXPECT_FALSE(m.LastInboundAt());
}

TEST(Monitor, ConcurrentDeliveriesKeepHistoryAndCountsConsistent) {
  Monitor m(64);
  Seen seen;
  std::atomic<int> readerCalls{0};
  m.On(7, seen.subscriber());
  m.On(7, [&](const Frame&) {
    readerCalls += static_cast<int>(m.Recent(5).size() > 0);
  });
  const int kThreads = 4, kEach = 400;
  {
    // Leaving this block joins every jthread, so the checks below run after all deliveries.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Odd i gives command 7 and even i gives 8, so each thread sends 200 of both and command
          // 7 totals 800.
          int32_t cmd = i % 2 ? 7 : 8;
          // Sequences never repeat across threads: thread 2 at i = 5 sends 805. The set below can
          // therefore expose a duplicated history entry.
          m.onFrameReceived(frameEventParams(gameMessage(cmd, t * kEach + i, 0, R"({"i":1})")));
        }
      });
    }
  }
  auto stats = m.Stats();
  EXPECT_EQ(stats.at(7) + stats.at(8), kThreads * kEach);
  EXPECT_EQ(stats.at(7), kThreads * kEach / 2);
  EXPECT_EQ(seen.size(), size_t(kThreads * kEach / 2));
  EXPECT_EQ(readerCalls.load(), kThreads * kEach / 2);
  EXPECT_EQ(m.Total(), 64);
  // Each frame appears once in the history.
  std::set<int32_t> seqs;
  for (const Frame& f : m.Recent(0)) seqs.insert(f.Seq);
  EXPECT_EQ(seqs.size(), 64u);
}

}  // namespace
}  // namespace vn::wsmon
