/*
 * Holds a transport inside its first write while other threads submit, then checks how the outbox
 * hands over what piled up. The thread that submitted first is still writing when a hundred more
 * commands arrive, and they must leave in one second write, in submission order. The outcome of a
 * write reaches the reply slots of the commands it carried, so the scenario runs once with a good
 * second write and once with a failing one.
 */
#include "cdp/command_outbox.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vn::cdp {
namespace {

// Holds its first write until released; records what each write carried.
class GatedTransport : public Transport {
 public:
  std::latch firstWriteEntered{1}, releaseFirstWrite{1};
  bool failLaterWrites = false;

  Result<std::string_view> read() override { return fail("unused"); }
  Result<void> write(std::span<const std::string> texts) override {
    size_t index;
    {
      std::lock_guard lock(mu_);
      // The index is taken under the same lock as the append, so it is this write's own position
      // in the record. The wait below happens after unlocking, so the record stays readable
      // meanwhile.
      index = writes_.size();
      writes_.emplace_back(texts.begin(), texts.end());
    }
    if (index == 0) {
      firstWriteEntered.count_down();
      releaseFirstWrite.wait();
      return {};
    }
    if (failLaterWrites) return fail("broken pipe");
    return {};
  }
  Result<void> close() override { return {}; }

  std::vector<std::vector<std::string>> writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<std::string>> writes_;
};

TEST(CommandOutbox, CommandsArrivingDuringAWriteGoOutTogetherInOrder) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the second write fails" : "both writes succeed");
    GatedTransport conn;
    conn.failLaterWrites = failing;
    CommandOutbox outbox(conn);
    auto firstSlot = std::make_shared<ReplySlot>();
    std::thread first([&] { outbox.submit("first", firstSlot); });
    conn.firstWriteEntered.wait();

    // While the first write hangs, others only leave their commands and return.
    std::vector<std::shared_ptr<ReplySlot>> slots;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
      slots.push_back(std::make_shared<ReplySlot>());
      expected.push_back("command " + std::to_string(i));
      // Joining at once fixes the submission order and keeps the references to the last elements
      // valid until the next push_back. It would hang if submit waited for the stalled write.
      std::thread([&] { outbox.submit(expected.back(), slots.back()); }).join();
    }
    conn.releaseFirstWrite.count_down();
    first.join();  // the writer takes everything left before it goes

    auto writes = conn.writes();
    // One write for "first" and one for all hundred commands.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::vector<std::string>{"first"});
    EXPECT_EQ(writes[1], expected);
    EXPECT_FALSE(firstSlot->writeFailure);
    for (const auto& slot : slots) {
      ASSERT_EQ(slot->writeFailure.has_value(), failing);
      if (failing) {
        EXPECT_EQ(slot->writeFailure->message(), "broken pipe");
      }
    }
  }
}

}  // namespace
}  // namespace vn::cdp
