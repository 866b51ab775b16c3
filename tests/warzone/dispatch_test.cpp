// The active job: windows spread over the engines with pacing, retries and give-ups, retired
// engines, results in batches, the job's end and its aborts.
#include <latch>

#include "warzone/coordinator_fixture.h"

namespace vn::warzone::testing {
namespace {

Result<std::string> answerE(std::string reason) { return "E:" + std::move(reason); }

TEST_F(CoordinatorTest, ResultsReachTheRequesterInBatchesOfTwentyAndTheJobEndsDone) {
  auto requester = pages->add("req", false);
  for (int i = 0; i < 8; ++i) {
    pages->add("e" + std::to_string(i))->setQuery([](int64_t k, int64_t x, int64_t y) -> Result<std::string> {
      return "  " + json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array()}, {"extra", x * 10}}.dump() +
             "\n";
    });
  }
  requester->refuseResults(true);  // "E:payload 不是数组": nothing is taken off
  requester->post(startRequest("j", row(45)));
  collect();
  for (int i = 0; i < 40 && coord->active()->done < 45; ++i) step();
  ASSERT_EQ(coord->active()->done, 45);
  step();
  EXPECT_TRUE(requester->batches().empty());
  EXPECT_EQ(coord->active()->pendingOut.size(), 45u);

  requester->refuseResults(false);
  for (int i = 0; i < 3; ++i) step();
  std::vector<size_t> sizes;
  for (const auto& b : requester->batches()) sizes.push_back(b.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));
  std::set<int64_t> xs;
  for (const auto& r : requester->results()) {
    EXPECT_EQ(r["extra"], r["x"].get<int64_t>() * 10) << "the engine's own keys reach the requester";
    xs.insert(r["x"].get<int64_t>());
  }
  EXPECT_EQ(xs.size(), 45u);
  EXPECT_FALSE(coord->active());
  EXPECT_EQ(requester->lastStatus()["phase"], "done");
  EXPECT_EQ(requester->lastStatus()["done"], 45);
  EXPECT_FALSE(requester->lastStatus().contains("why"));
  EXPECT_EQ(logged("[战区搜索] 作业 j 完成：45/45 窗口 · 失败 0 · 引擎 8 个 · 用时 "), 1u);
}

TEST_F(CoordinatorTest, FailedWindowsAreRetriedAndGivenUpAfterTheThirdTry) {
  auto requester = pages->add("req", false);
  std::mutex mu;
  std::map<int64_t, int> asked;
  auto query = [&](int64_t k, int64_t x, int64_t y) -> Result<std::string> {
    int n;
    {
      std::lock_guard lk(mu);
      n = ++asked[x];
    }
    if (x == 1 && n <= 2) return answerE("busy");
    if (x == 2 && n == 1) return fail("CDP 未连接");
    if (x == 2) return std::string(R"({"ok":false,"err":"no land"})");
    if (x == 3 && n == 1) return std::string("E:");
    return json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array()}}.dump();
  };
  for (int i = 0; i < 3; ++i) pages->add("e" + std::to_string(i))->setQuery(query);
  requester->post(startRequest("j", row(12)));
  collect();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(logged("[战区搜索] 窗口 17(1,0) 第 1 次失败：busy（重试）"), 1u);
  EXPECT_EQ(logged("[战区搜索] 窗口 17(1,0) 第 2 次失败：busy（重试）"), 1u);
  EXPECT_EQ(logged("[战区搜索] 窗口 17(2,0) 第 1 次失败：CDP 未连接（重试）"), 1u);
  EXPECT_EQ(logged("[战区搜索] 窗口 17(2,0) 第 2 次失败：no land（重试）"), 1u);
  EXPECT_EQ(logged("[战区搜索] 窗口 17(3,0) 第 1 次失败：（重试）"), 1u) << "a bare E: is a failure without reason";
  EXPECT_EQ(logged("第 3 次失败"), 0u);
  EXPECT_EQ(logged("连续失败"), 0u);
  EXPECT_EQ(asked[2], 3) << "a window is handed out three times at most";
  int givenUp = 0;
  for (const auto& r : requester->results()) {
    if (r["x"] != 2) continue;
    ++givenUp;
    EXPECT_EQ(r, json::parse(R"({"err":"重试 3 次都失败：no land","k":17,"ok":false,"x":2,"y":0})"));
  }
  EXPECT_EQ(givenUp, 1);
  EXPECT_EQ(requester->results().size(), 12u);
  EXPECT_EQ(requester->lastStatus()["phase"], "done");
  EXPECT_EQ(requester->lastStatus()["done"], 12);
  EXPECT_EQ(logged("[战区搜索] 作业 j 完成：12/12 窗口 · 失败 1 · 引擎 3 个"), 1u);
}

TEST_F(CoordinatorTest, AnEngineThatFailsFiveWindowsInARowIsRetired) {
  auto requester = pages->add("req", false);
  auto broken = pages->add("bad");
  broken->setQuery([](int64_t, int64_t, int64_t) { return answerE("坏了"); });
  pages->add("good");
  // Fails four, answers one, fails four again: never five in a row.
  std::atomic<int> calls{0};
  pages->add("flaky")->setQuery([&](int64_t k, int64_t x, int64_t y) -> Result<std::string> {
    const int n = ++calls;
    if (n % 5 != 0 && n < 10) return answerE("抖动");
    return json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array()}}.dump();
  });
  requester->post(startRequest("j", row(30)));
  collect();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(logged("[战区搜索] 引擎 Lbad 连续失败 5 次，本作业不再使用（最后一次：坏了）"), 1u);
  EXPECT_EQ(broken->queries(), 5) << "no window after retirement";
  EXPECT_EQ(logged("引擎 Lflaky 连续失败"), 0u);
  EXPECT_GE(calls.load(), 10);
  EXPECT_EQ(requester->lastStatus()["phase"], "done");
  EXPECT_EQ(requester->lastStatus()["done"], 30);
}

TEST_F(CoordinatorTest, EachEngineIsPacedByItsJitteredGapOnTheTicks) {
  struct Case {
    int gapMs;
    double jitter;
    std::chrono::milliseconds pause;    // after an answer
    std::chrono::milliseconds spacing;  // between two windows on the engine
  };
  const Case cases[] = {{100, 0.0, 100ms, 250ms}, {1000, 0.0, 800ms, 1000ms}, {1000, 0.999, 1199ms, 1250ms},
                        {5000, 0.5, 5000ms, 5000ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("gap {} jitter {}", c.gapMs, c.jitter));
    jitter = c.jitter;
    pages = std::make_shared<FakePages>();
    auto requester = pages->add("req", false);
    std::mutex mu;
    std::vector<SteadyTime> at;
    pages->add("e")->setQuery([&](int64_t k, int64_t x, int64_t y) -> Result<std::string> {
      std::lock_guard lk(mu);
      at.push_back(clock->steadyNow());
      return json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array()}}.dump();
    });
    coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock, .uniform = [this] {
                                                               return jitter;
                                                             }});
    requester->post(startRequest("j", row(4), c.gapMs));
    collect();
    ASSERT_TRUE(coord->active());
    EXPECT_EQ(coord->active()->engines[0]->nextAt - clock->steadyNow(), c.pause);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(at.size(), 4u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], c.spacing) << i;
  }
}

TEST_F(CoordinatorTest, TheActiveJobIsAbortedWhenItCannotGoOn) {
  struct Case {
    const char* name;
    std::function<void(FakePages&, FakePage& requester, FakePage& engine)> after;  // once the job runs
    int gapMs;
    const char* why;
    bool pageHearsIt;
  };
  const Case cases[] = {
      {"requester offline", [](FakePages& p, FakePage&, FakePage&) { p.setOnline("req", false); }, 100,
       "发起账号已离线", false},
      {"requester page hangs", [](FakePages&, FakePage& r, FakePage&) { r.refuseStatuses(true), r.refuseResults(true); },
       100, "发起页面 60 秒收不到状态/结果（页面卡死或已关闭）", false},
      {"engines gone", [](FakePages&, FakePage&, FakePage& e) { e.setQuery([](int64_t, int64_t, int64_t) -> Result<std::string> { return fail("CDP 未连接"); }); },
       100, "所有引擎账号都连续失败/离线", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pages = std::make_shared<FakePages>();
    auto requester = pages->add("req", false);
    auto engine = pages->add("e");
    coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock});
    requester->post(startRequest(c.name, row(100), c.gapMs));
    collect();
    ASSERT_TRUE(coord->active());
    c.after(*pages, *requester, *engine);
    ASSERT_TRUE(runToEnd(2000));
    EXPECT_EQ(logged(fmt::format("[战区搜索] 作业 {} 中止：{}（完成 ", c.name, c.why)), 1u);
    if (c.pageHearsIt) {
      EXPECT_EQ(requester->lastStatus()["phase"], "aborted");
      EXPECT_EQ(requester->lastStatus()["why"], c.why);
    }
  }
}

TEST_F(CoordinatorTest, AJobPastItsDeadlineIsAborted) {
  auto requester = pages->add("req", false);
  auto release = std::make_shared<std::latch>(1);
  pages->add("e")->setQuery([release](int64_t, int64_t, int64_t) {
    release->wait();
    return answerE("晚了");
  });
  requester->post(startRequest("j", row(100)));
  for (int i = 0; i < 4; ++i) clock->advance(kTickPeriod), coord->tick();
  ASSERT_TRUE(coord->active());
  const SteadyTime started = coord->active()->startedAt;
  // 100 windows at 100 ms on one engine: 10 s + 180 s, raised to 360 s. The page keeps
  // taking its statuses meanwhile, so only the deadline can end the job.
  while (coord->active() && clock->steadyNow() - started < 400s) clock->advance(kTickPeriod), coord->tick();
  release->count_down();
  EXPECT_FALSE(coord->active());
  EXPECT_EQ(clock->steadyNow() - started, 360s + kTickPeriod) << "the first tick after the deadline";
  EXPECT_EQ(logged("[战区搜索] 作业 j 中止：作业超时（窗口还没跑完，已超过按引擎数估算的时长）（完成 0/100，失败 0）"), 1u);
  EXPECT_EQ(requester->lastStatus()["phase"], "aborted");
}

TEST_F(CoordinatorTest, AnAbortDeliversOneLastBatchAndDropsTheRest) {
  auto requester = pages->add("req", false);
  pages->add("e");
  requester->refuseResults(true);
  requester->post(startRequest("j", row(30)));
  collect();
  for (int i = 0; i < 200 && coord->active()->done < 30; ++i) step();
  ASSERT_EQ(coord->active()->done, 30);
  while (coord->ticks() % 4 != 3) step();  // the next tick collects the outboxes first
  requester->refuseResults(false);
  requester->post({{"id", "j"}, {"action", "stop"}});
  step();
  EXPECT_FALSE(coord->active());
  EXPECT_EQ(requester->results().size(), 20u);
  EXPECT_EQ(requester->lastStatus()["phase"], "aborted");
  EXPECT_EQ(logged("[战区搜索] 作业 j 中止：发起页停止（完成 30/30，失败 0）"), 1u);
}

TEST_F(CoordinatorTest, LateAnswersOfAnEarlierJobChangeNothing) {
  auto requester = pages->add("req", false);
  auto engine = pages->add("e");
  auto release = std::make_shared<std::latch>(1);
  engine->setQuery([release](int64_t k, int64_t x, int64_t y) -> Result<std::string> {
    release->wait();
    return json{{"ok", true}, {"k", k}, {"x", x}, {"y", y}, {"points", json::array()}}.dump();
  });
  auto tickTo = [&](auto done) {
    for (int i = 0; i < 8 && !done(); ++i) {
      clock->advance(kTickPeriod);
      coord->tick();
    }
    return done();
  };
  requester->post(startRequest("j", row(3)));
  ASSERT_TRUE(tickTo([&] { return coord->active() != nullptr; }));
  const Engine* first = coord->active()->engines[0].get();
  ASSERT_TRUE(first->busy);
  requester->post(startRequest("j", row(3)));  // the same id again: the old job is aborted
  ASSERT_TRUE(tickTo([&] { return coord->active() && coord->active()->engines[0].get() != first; }));
  ASSERT_TRUE(coord->active()->engines[0]->busy);
  release->count_down();
  ASSERT_TRUE(testsupport::waitUntil([&] { return coord->queuedCompletions() == 2; }, 30s));
  EXPECT_EQ(coord->takeInCompletions(), 2u);
  EXPECT_EQ(coord->active()->done, 1) << "only the new engine record's answer counts";
  EXPECT_FALSE(coord->active()->engines[0]->busy);
  EXPECT_EQ(logged("[战区搜索] 作业 j 中止：发起页发起了新作业（完成 0/3，失败 0）"), 1u);
}

TEST(InboxTest, HoldsSixtyFourAnswersAndOneTick) {
  Inbox inbox;
  for (size_t i = 0; i < kCompletionCapacity; ++i) ASSERT_TRUE(inbox.offer({.jobId = std::to_string(i)}));
  EXPECT_FALSE(inbox.offer({.jobId = "dropped"}));
  EXPECT_TRUE(inbox.tickDue());
  EXPECT_TRUE(inbox.tickDue());
  size_t answers = 0, ticks = 0;
  for (size_t i = 0; i < kCompletionCapacity + 1; ++i) {
    auto item = inbox.wait();
    ASSERT_TRUE(item);
    if (std::holds_alternative<Completion>(*item)) {
      EXPECT_EQ(std::get<Completion>(*item).jobId, std::to_string(answers));
      ++answers;
    } else {
      ++ticks;
    }
  }
  EXPECT_EQ(answers, kCompletionCapacity);
  EXPECT_EQ(ticks, 1u) << "ticks that fell due meanwhile are not made up";
  inbox.close();
  EXPECT_FALSE(inbox.wait());
  EXPECT_FALSE(inbox.offer({.jobId = "late"}));
}

}  // namespace
}  // namespace vn::warzone::testing
