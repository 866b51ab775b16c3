#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "account/token.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/time.h"
#include "support/fake_account_lookup.h"
#include "support/recording_runner.h"
#include "support/wait_until.h"
#include "local_time.h"

namespace vn::scheduler {
namespace {

using accounts::SchedulePeriod;
using sessions::StartMode;
using sessions::StartOrigin;
using testsupport::FakeAccountLookup;
using testsupport::RecordingRunner;
using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;
using testtime::localTime;

std::string dayAndTime(Time t) { return formatLocal(t, "%d %H:%M:%S"); }

// What the schedule handed to the staggered start, as "day HH:MM:SS 启动 id,id".
class RecordingStarter : public batch::StaggeredStart {
 public:
  void startStaggered(std::vector<std::string> ids, StartMode mode, StartOrigin origin) override {
    std::lock_guard lk(mu);
    calls.push_back({std::move(ids), mode, origin});
  }
  struct Call {
    std::vector<std::string> ids;
    StartMode mode;
    StartOrigin origin;
  };
  std::mutex mu;
  std::vector<Call> calls;
};

SchedulePeriod period(const char* start, const char* stop, bool enabled = true) {
  return SchedulePeriod{.StartAt = start, .StopAt = stop, .Enabled = enabled};
}

class SchedulerTest : public ::testing::Test {
 protected:
  void addAccount(const std::string& id, int order, std::vector<SchedulePeriod> periods) {
    accounts->add(id, order, "p-" + id);
    auto s = accounts::Settings::defaults();
    s.Periods = std::move(periods);
    accounts->setSettings(id, s);
  }
  Scheduler& makeScheduler() {
    scheduler = std::make_unique<Scheduler>(
        Scheduler::Needs{.accounts = accounts, .runner = runner, .starter = starter, .logs = nullptr, .clock = clock});
    return *scheduler;
  }
  // One pass every 30 seconds from `from` while before `to`; what each pass did, in order.
  std::vector<std::string> passes(Time from, Time to) {
    std::vector<std::string> events;
    for (Time t = from; t < to; t += kTickPeriod) {
      const size_t startsBefore = starter->calls.size();
      const size_t stopsBefore = runner->stops().size();
      scheduler->tick(t);
      for (size_t i = startsBefore; i < starter->calls.size(); ++i) {
        events.push_back(fmt::format("{} 启动 {}", dayAndTime(t), fmt::join(starter->calls[i].ids, ",")));
      }
      auto stops = runner->stops();
      for (size_t i = stopsBefore; i < stops.size(); ++i) events.push_back(fmt::format("{} 停止 {}", dayAndTime(t), stops[i]));
    }
    return events;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(localTime(12, 7, 0));
  std::shared_ptr<FakeAccountLookup> accounts = std::make_shared<FakeAccountLookup>();
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(clock);
  std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();
  std::unique_ptr<Scheduler> scheduler;
};

TEST_F(SchedulerTest, EdgesFireOncePerAccountDayAndTimeOfDay) {
  struct Account {
    std::string id;
    int order;
    std::vector<SchedulePeriod> periods;
  };
  struct Case {
    std::string name;
    std::vector<Account> accounts;
    Time from, to;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"a period starts and stops once, at the first pass of each window; nothing in between (a "
       "user's stop mid-period stays)",
       {{"a", 1, {period("08:00", "12:00")}}},
       localTime(12, 7, 58, 10), localTime(12, 12, 5, 10),
       {"12 08:00:10 启动 a", "12 12:00:10 停止 a"}},
      {"the same edges fire again the next day",
       {{"a", 1, {period("08:00", "12:00")}}},
       localTime(12, 7, 59, 40), localTime(13, 8, 3),
       {"12 08:00:10 启动 a", "12 12:00:10 停止 a", "13 08:00:10 启动 a"}},
      {"touching periods: the stop and the start in one pass keep the account running",
       {{"a", 1, {period("08:00", "12:00"), period("12:00", "18:00")}}},
       localTime(12, 7, 59, 40), localTime(12, 18, 3),
       {"12 08:00:10 启动 a", "12 12:00:10 启动 a", "12 18:00:10 停止 a"}},
      {"a period past midnight stops on the next date",
       {{"a", 1, {period("22:00", "02:00")}}},
       localTime(12, 21, 58, 40), localTime(13, 2, 5),
       {"12 22:00:10 启动 a", "13 02:00:10 停止 a"}},
      {"a disabled period does nothing",
       {{"a", 1, {period("08:00", "12:00", false)}}},
       localTime(12, 7, 58), localTime(12, 12, 5),
       {}},
      {"a program started after the window does not make the start up",
       {{"a", 1, {period("08:00", "12:00")}}},
       localTime(12, 8, 3, 30), localTime(12, 12, 5),
       {"12 12:00:00 停止 a"}},
      {"a program started inside the window still starts",
       {{"a", 1, {period("08:00", "12:00")}}},
       localTime(12, 8, 1, 30), localTime(12, 8, 5),
       {"12 08:01:30 启动 a"}},
      {"accounts starting in one pass go as one batch in list order",
       {{"late", 2, {period("08:00", "09:00")}}, {"early", 1, {period("08:00", "08:30")}}},
       localTime(12, 7, 59, 50), localTime(12, 9, 1),
       {"12 08:00:20 启动 early,late", "12 08:30:20 停止 early", "12 09:00:20 停止 late"}},
      {"two periods with the same start time start once",
       {{"a", 1, {period("08:00", "09:00"), period("08:00", "10:00")}}},
       localTime(12, 7, 59, 50), localTime(12, 8, 5),
       {"12 08:00:20 启动 a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts = std::make_shared<FakeAccountLookup>();
    runner = std::make_shared<RecordingRunner>(clock);
    starter = std::make_shared<RecordingStarter>();
    for (const auto& a : c.accounts) addAccount(a.id, a.order, a.periods);
    makeScheduler();
    EXPECT_EQ(passes(c.from, c.to), c.events);
    for (const auto& call : starter->calls) {
      EXPECT_EQ(call.mode, StartMode::BySettings);
      EXPECT_EQ(call.origin, StartOrigin::Scheduler);
    }
  }
}

TEST_F(SchedulerTest, EdgesAreLoggedForTheAccount) {
  addAccount("a", 1, {period("08:00", "08:30")});
  makeScheduler();
  log::ScopedCapture cap;
  passes(localTime(12, 7, 59, 50), localTime(12, 8, 31));
  EXPECT_EQ(cap->count("[定时] p-a 到点 08:00 → 启动"), 1u);
  EXPECT_EQ(cap->count("[定时] p-a 到点 08:30 → 停止"), 1u);
}

// A server-info token created at the given time (0: a token without a creation time).
std::string tokenCreatedAt(int64_t createAtMs) {
  const std::string created = createAtMs > 0 ? std::to_string(createAtMs) : "";
  return base64::encode("7,webgame,0,ws://127.0.0.1:1/ws/7," + created + ",zh,0,0,0,3001,3001;signature");
}

TEST_F(SchedulerTest, AStartEdgePassesOverACredentialWithLessThanADayLeftAndSaysWhy) {
  using namespace std::chrono;
  const Time at = localTime(12, 8, 0, 10);
  const int64_t nowMs = toUnixMs(at);
  // Creation times that leave the credential this long after the pass.
  const auto createdFor = [&](milliseconds left) { return nowMs + left.count() - account::kCredentialLifetimeMs; };
  struct Case {
    std::string id;
    std::string token;
    bool starts;
  };
  const Case cases[] = {
      {"lapsed", tokenCreatedAt(createdFor(-hours(2))), false},
      {"hours-left", tokenCreatedAt(createdFor(hours(23))), false},
      {"a-day-left", tokenCreatedAt(createdFor(hours(24))), true},
      {"days-left", tokenCreatedAt(createdFor(hours(24 * 20))), true},
      {"no-creation-time", tokenCreatedAt(0), true},
      {"no-token", "", true},
  };
  int order = 0;
  for (const auto& c : cases) {
    account::Account a;
    a.ID = c.id;
    a.Order = ++order;
    a.ProfileDir = "p-" + c.id;
    a.ServerInfoToken = c.token;
    accounts->add(std::move(a));
    auto settings = accounts::Settings::defaults();
    settings.Periods = {period("08:00", "12:00")};
    accounts->setSettings(c.id, settings);
  }
  struct PassedOver : ScheduleListener {
    void startPassedOver(const std::string& id, const std::string& why) override { heard.push_back(id + " " + why); }
    std::vector<std::string> heard;
  };
  auto passedOver = std::make_shared<PassedOver>();
  makeScheduler().addListener(passedOver);
  log::ScopedCapture cap;
  scheduler->tick(at);
  scheduler->tick(at + kTickPeriod);

  std::vector<std::string> expected;
  std::vector<std::string> heard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.starts) expected.push_back(c.id);
    if (!c.starts) {
      heard.push_back(fmt::format("{} 授权有效期 {} 到期，不足 1 天；请重新添加该账号更新授权", c.id,
                                  localDate(fromUnixMs(account::credentialExpiryOf(c.token)))));
    }
    const std::string refused = fmt::format("[定时] p-{} 到点 08:00 → 不启动：授权有效期 {} 到期，不足 1 天；请重新添加该账号更新授权",
                                            c.id, localDate(fromUnixMs(account::credentialExpiryOf(c.token))));
    EXPECT_EQ(cap->count(refused), c.starts ? 0u : 1u);
    EXPECT_EQ(cap->count("[定时] p-" + c.id + " 到点 08:00 → 启动"), c.starts ? 1u : 0u);
  }
  ASSERT_EQ(starter->calls.size(), 1u);
  EXPECT_EQ(starter->calls[0].ids, expected);
  EXPECT_EQ(passedOver->heard, heard);
}

TEST_F(SchedulerTest, AStoppedScheduleActsOnNoEdgeAndItsLoopIsGone) {
  addAccount("a", 1, {period("08:00", "08:01")});
  clock = std::make_shared<ManualClock>(localTime(12, 7, 59, 45));
  makeScheduler().start();
  ASSERT_TRUE(clock->waitForSleepers(1));
  scheduler->stop();
  EXPECT_EQ(clock->pendingSleepers(), 0u);
  // Neither the loop's next pass nor a pass from outside starts or stops anything any more.
  clock->advance(kTickPeriod);
  EXPECT_EQ(passes(localTime(12, 8, 0, 10), localTime(12, 8, 2)), std::vector<std::string>{});
  scheduler->start();
  EXPECT_EQ(clock->pendingSleepers(), 0u);
}

TEST_F(SchedulerTest, SavedSettingsReArmAnEdgeWhoseWindowIsStillOpen) {
  addAccount("a", 1, {period("08:00", "12:00")});
  makeScheduler();
  ASSERT_EQ(passes(localTime(12, 8, 0, 10), localTime(12, 8, 0, 40)), std::vector<std::string>{"12 08:00:10 启动 a"});
  // The user stops the account and saves its settings, unchanged, at 08:00:40.
  ASSERT_TRUE(runner->stop("a"));
  scheduler->settingsSaved("a", accounts->settingsOf("a"));
  EXPECT_EQ(passes(localTime(12, 8, 1, 10), localTime(12, 8, 5)), std::vector<std::string>{"12 08:01:10 启动 a"});
  // Once the window has closed a save changes nothing.
  scheduler->rearm("a");
  EXPECT_EQ(passes(localTime(12, 8, 2, 10), localTime(12, 11, 59)), std::vector<std::string>{});
}

TEST_F(SchedulerTest, TheMarksOfARemovedAccountAreDroppedAtTheNextPass) {
  addAccount("a", 1, {period("08:00", "12:00")});
  addAccount("b", 2, {period("08:00", "12:00")});
  makeScheduler();
  ASSERT_EQ(passes(localTime(12, 8, 0, 10), localTime(12, 8, 0, 20)), std::vector<std::string>{"12 08:00:10 启动 a,b"});
  accounts->remove("b");
  ASSERT_EQ(passes(localTime(12, 8, 0, 40), localTime(12, 8, 0, 50)), std::vector<std::string>{});
  // An account of the same id added back inside the window is new to the schedule.
  addAccount("b", 2, {period("08:00", "12:00")});
  EXPECT_EQ(passes(localTime(12, 8, 1, 10), localTime(12, 8, 1, 20)), std::vector<std::string>{"12 08:01:10 启动 b"});
}

TEST_F(SchedulerTest, TheLoopPassesEveryThirtySecondsFromItsStart) {
  // Built at 07:59:45: the first pass, at 08:00:15, finds the window open.
  clock = std::make_shared<ManualClock>(localTime(12, 7, 59, 45));
  runner = std::make_shared<RecordingRunner>(clock);
  addAccount("a", 1, {period("08:00", "08:01")});
  makeScheduler().start();
  ASSERT_TRUE(clock->waitForSleepers(1));
  clock->advance(29s);
  EXPECT_EQ(scheduler->passes(), 0u);
  clock->advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return scheduler->passes() == 1; }, 30s));
  {
    std::lock_guard lk(starter->mu);
    ASSERT_EQ(starter->calls.size(), 1u);
    EXPECT_EQ(starter->calls[0].ids, std::vector<std::string>{"a"});
  }
  ASSERT_TRUE(clock->waitForSleepers(1));
  clock->advance(30s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return scheduler->passes() == 2; }, 30s));
  // 08:00:45 is still in the start window, but the edge has fired today; 08:01:15 is the stop.
  ASSERT_TRUE(clock->waitForSleepers(1));
  clock->advance(30s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return scheduler->passes() == 3; }, 30s));
  EXPECT_EQ(runner->stops(), std::vector<std::string>{"a"});
  EXPECT_EQ(starter->calls.size(), 1u);
}

// A pass that throws is logged and the next pass comes on time; without the loop's last catch
// the exception ends the process.
TEST_F(SchedulerTest, APassThatThrowsIsLoggedAndTheLoopGoesOn) {
  class ThrowingStarter : public batch::StaggeredStart {
   public:
    void startStaggered(std::vector<std::string>, StartMode, StartOrigin) override {
      throw std::runtime_error("starter broke");
    }
  };
  clock = std::make_shared<ManualClock>(localTime(12, 7, 59, 45));
  runner = std::make_shared<RecordingRunner>(clock);
  addAccount("a", 1, {period("08:00", "08:01")});
  log::ScopedCapture cap;
  scheduler = std::make_unique<Scheduler>(Scheduler::Needs{
      .accounts = accounts, .runner = runner, .starter = std::make_shared<ThrowingStarter>(), .clock = clock});
  scheduler->start();
  for (uint64_t pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(30s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scheduler->passes() == pass; }, 30s)) << pass;
  }
  EXPECT_TRUE(cap->contains("[程序] 定时计划 出错: starter broke"));
  EXPECT_EQ(runner->stops(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vn::scheduler
