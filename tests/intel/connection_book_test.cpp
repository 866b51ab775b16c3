// Which connections the gateway lets go when room runs out, and the pacing of its retries and
// warnings.
#include "intel/connection_book.h"

#include <gtest/gtest.h>

#include <set>

#include "intel/pacing.h"

namespace vn::intel {
namespace {

using namespace std::chrono_literals;

class ConnectionBookTest : public ::testing::Test {
 protected:
  // Admits a connection named `name` from peer; its close records the name.
  ConnectionBook::Admission admit(ConnectionBook& book, const std::string& name, const std::string& peer = "127.0.0.1") {
    auto a = book.admit(peer, [this, name] { closed.insert(name); });
    if (a.id) ids[name] = *a.id;
    return a;
  }
  std::set<std::string> closed;
  std::map<std::string, ConnectionBook::Id> ids;
};

TEST_F(ConnectionBookTest, AFullBookLetsGoTheOldestIdleConnectionThatHasNotShownTheKey) {
  ConnectionBook book({.total = 3, .idlePerPeer = 10});
  admit(book, "page");
  book.proven(ids["page"]);
  admit(book, "busy");
  book.busy(ids["busy"]);
  admit(book, "stranger");
  auto a = admit(book, "newest");
  EXPECT_TRUE(a.id);
  EXPECT_TRUE(a.houseFull);
  EXPECT_EQ(closed, std::set<std::string>{"stranger"});
  // With only the proven one idle, it goes next; the busy ones never do.
  book.busy(ids["newest"]);
  EXPECT_TRUE(admit(book, "after").houseFull);
  EXPECT_EQ(closed, (std::set<std::string>{"stranger", "page"}));
}

TEST_F(ConnectionBookTest, ABookOfBusyConnectionsRefusesTheNextOne) {
  ConnectionBook book({.total = 2, .idlePerPeer = 10});
  admit(book, "a");
  admit(book, "b");
  book.busy(ids["a"]);
  book.busy(ids["b"]);
  auto refused = admit(book, "c");
  EXPECT_FALSE(refused.id);
  EXPECT_FALSE(book.letGoOldestIdle());
  EXPECT_TRUE(closed.empty());
  // One that is idle again may go.
  book.idle(ids["a"]);
  EXPECT_TRUE(admit(book, "d").id);
  EXPECT_EQ(closed, std::set<std::string>{"a"});
  EXPECT_EQ(book.size(), 2u);
}

TEST_F(ConnectionBookTest, APeerBeyondItsIdleShareLosesItsOwnOldestOnly) {
  ConnectionBook book({.total = 10, .idlePerPeer = 2});
  admit(book, "other", "127.0.0.2");
  admit(book, "busy");
  book.busy(ids["busy"]);  // a connection being answered is not idle and does not count
  admit(book, "p1");
  admit(book, "p2");
  auto a = admit(book, "p3");
  EXPECT_TRUE(a.peerCrowded);
  EXPECT_FALSE(a.houseFull);
  EXPECT_EQ(closed, std::set<std::string>{"p1"});
  EXPECT_FALSE(admit(book, "other2", "127.0.0.2").peerCrowded);
}

TEST_F(ConnectionBookTest, LettingGoAndLeavingKeepTheCount) {
  ConnectionBook book({.total = 4, .idlePerPeer = 4});
  admit(book, "a");
  admit(book, "b");
  EXPECT_TRUE(book.letGoOldestIdle());
  EXPECT_EQ(closed, std::set<std::string>{"a"});
  book.leave(ids["a"]);  // its coroutine ends later: already out of the book
  EXPECT_EQ(book.size(), 1u);
  book.leave(ids["b"]);
  EXPECT_EQ(book.size(), 0u);
  EXPECT_FALSE(book.letGoOldestIdle());
}

TEST(AcceptPacing, PausesDoubleUpToTheMostAndStartOverAfterASuccess) {
  RetryDelay retry(50ms, 1000ms);
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(retry.next());
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms}));
  retry.reset();
  EXPECT_EQ(retry.next(), 50ms);
}

TEST(AcceptPacing, AWarningIsWrittenAtMostOnceAMinuteWithItsCount) {
  OccasionalLine line;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_EQ(line.due(t0), 1u);
  EXPECT_EQ(line.due(t0 + 1s), std::nullopt);
  EXPECT_EQ(line.due(t0 + 59s), std::nullopt);
  EXPECT_EQ(line.due(t0 + 61s), 3u);
  EXPECT_EQ(line.due(t0 + 62s), std::nullopt);
}

}  // namespace
}  // namespace vn::intel
