// Jobs from the pages' outboxes: validation, the queue of one running and four waiting, the
// choice of engines and the statuses the requesting page sees.
#include <set>

#include "support/thread_count.h"
#include "warzone/coordinator_fixture.h"

namespace vn::warzone::testing {
namespace {

TEST_F(CoordinatorTest, StartRequestsKeepValidDistinctWindowsAndClampTheGap) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> windows;
    int gapMs;
    int total;
    std::set<std::pair<int, int>> expected;  // empty: not checked
    int gap;
  };
  std::vector<std::pair<int, int>> many;
  for (int i = 0; i < 2500; ++i) many.emplace_back(i % 2001, i / 2001);
  std::set<std::pair<int, int>> firstTwoThousand(many.begin(), many.begin() + 2000);
  const Case cases[] = {
      {"mixed", {{5, 5}, {5, 5}, {-1, 3}, {2001, 0}, {2000, 2000}}, 300, 2, {{5, 5}, {2000, 2000}}, 300},
      {"gap 0", {{1, 1}}, 0, 1, {{1, 1}}, 100},
      {"gap 9000", {{1, 1}}, 9000, 1, {{1, 1}}, 5000},
      {"2500 windows", many, 100, 2000, firstTwoThousand, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock});
    auto page = pages->add(c.name, /*engine=*/false);
    page->post(startRequest(std::string(" ") + c.name + " ", c.windows, c.gapMs));
    collect();
    ASSERT_EQ(coord->queued().size(), 0u);  // no engine: it ended at once
    const json status = page->statuses().front();
    EXPECT_EQ(status["id"], c.name) << "the id is trimmed";
    EXPECT_EQ(status["phase"], "queued");
    EXPECT_EQ(status["total"], c.total);
    EXPECT_EQ(logged(fmt::format("[战区搜索] 收到作业 {}：L{} · 目标区 17 · {} 窗口 · 间隔 {}ms", c.name, c.name,
                                 c.total, c.gap)),
              1u);
    pages->setOnline(c.name, false);
  }
  // The windows themselves, and their shuffled order, through a job that waits.
  auto owner = pages->add("runner");
  owner->setQuery([](int64_t, int64_t, int64_t) -> Result<std::string> { return std::string("E:慢"); });
  owner->post(startRequest("long", row(50), 5000));
  collect();
  // Outboxes are taken in the order their reads come back: one at a time keeps "long" first.
  auto page = pages->add("p");
  page->post(startRequest("p1", many));
  collect();
  ASSERT_EQ(coord->queued().size(), 1u);
  const Job& job = *coord->queued().front();
  std::set<std::pair<int, int>> got;
  std::vector<std::pair<int, int>> order;
  for (const auto& w : job.pending) got.emplace(w.x, w.y), order.emplace_back(w.x, w.y);
  EXPECT_EQ(got, firstTwoThousand);
  EXPECT_NE(order, std::vector(many.begin(), many.begin() + 2000)) << "handed out in a random order";
}

TEST_F(CoordinatorTest, RequestsWithoutValidWindowsOrIdAreRefusedOrIgnored) {
  auto page = pages->add("a");
  page->post(startRequest("none", {{-1, 0}, {0, 2001}}));
  page->post({{"id", "  "}, {"action", "start"}, {"windows", json::array({{{"x", 1}, {"y", 1}}})}});
  page->post({{"id", "x"}, {"action", "pause"}});
  page->post({{"action", "__err"}, {"why", "outbox broke"}});
  collect();
  ASSERT_EQ(page->statuses().size(), 1u);
  EXPECT_EQ(page->lastStatus(),
            json::parse(R"({"id":"none","phase":"rejected","done":0,"total":0,"engines":0,"why":"没有有效窗口","at":)" +
                        std::to_string(clock->nowUnixMs()) + "}"));
  EXPECT_EQ(page->lastStatus().dump().find("names"), std::string::npos);
  EXPECT_EQ(logged("[战区搜索] La 发件箱异常：outbox broke"), 1u);
  EXPECT_FALSE(coord->active());
  EXPECT_TRUE(coord->queued().empty());
}

TEST_F(CoordinatorTest, OneJobRunsFourWaitAndAFifthIsRefused) {
  auto running = pages->add("r");
  running->setQuery([](int64_t, int64_t, int64_t) -> Result<std::string> { return std::string("E:慢"); });
  running->post(startRequest("run", row(40), 5000));
  collect();
  ASSERT_TRUE(coord->active());
  // One page per collection: the pages of one collection are taken in as they answer.
  std::vector<std::shared_ptr<FakePage>> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(pages->add("w" + std::to_string(i), /*engine=*/false));
    waiting.back()->post(startRequest("job" + std::to_string(i), row(3)));
    collect();
  }
  ASSERT_EQ(coord->queued().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(waiting[i]->statuses().front()["why"], fmt::format("引擎池正忙（前面 {} 个）", i + 1)) << i;
  }
  EXPECT_EQ(waiting[4]->lastStatus()["phase"], "rejected");
  EXPECT_EQ(waiting[4]->lastStatus()["why"], "排队已满（同时最多 4 个）");
  EXPECT_EQ(logged("[战区搜索] 作业 job4（Lw4）被拒：排队已满（同时最多 4 个）"), 1u);

  // Waiting jobs hear their place again every five seconds while the running job goes on.
  const size_t before = waiting[1]->statuses().size();
  for (int i = 0; i < 20; ++i) step();
  const auto statuses = waiting[1]->statuses();
  ASSERT_EQ(statuses.size(), before + 1);
  EXPECT_EQ(statuses.back()["phase"], "queued");
  EXPECT_EQ(statuses.back()["why"], "引擎池正忙（前面 2 个）");
}

TEST_F(CoordinatorTest, StopsAndNewStartsReplaceAPagesEarlierJob) {
  auto b = pages->add("b", false);
  auto a = pages->add("a");
  a->setQuery([](int64_t, int64_t, int64_t) -> Result<std::string> { return std::string("E:慢"); });
  a->post(startRequest("a1", row(30), 5000));
  collect();
  ASSERT_TRUE(coord->active());
  b->post(startRequest("b1", row(3)));
  b->post(startRequest("b2", row(4)));  // replaces b1 while it waits
  collect();
  a->post(startRequest("a2", row(5)));  // replaces the running a1; b2 comes first now
  collect();
  EXPECT_EQ(logged("[战区搜索] 旧排队作业 b1（Lb）被新作业顶掉"), 1u);
  EXPECT_EQ(logged("[战区搜索] 作业 a1 中止：发起页发起了新作业"), 1u);
  const json aborted = a->statuses()[a->statuses().size() - 2];
  EXPECT_EQ(aborted["id"], "a1");
  EXPECT_EQ(aborted["phase"], "aborted");
  EXPECT_EQ(aborted["why"], "发起页发起了新作业");
  ASSERT_TRUE(coord->active());
  EXPECT_EQ(coord->active()->id, "b2") << "the queue runs on while a's new job waits";
  ASSERT_EQ(coord->queued().size(), 1u);
  EXPECT_EQ(coord->queued().front()->id, "a2");

  const size_t statusesBefore = a->statuses().size();
  a->post({{"id", "nope"}, {"action", "stop"}});
  a->post({{"id", "a2"}, {"action", "stop"}});
  collect();
  EXPECT_TRUE(coord->queued().empty());
  EXPECT_EQ(logged("[战区搜索] 作业 a2（La）已从队列移除：发起页停止"), 1u);
  EXPECT_EQ(a->statuses().size(), statusesBefore) << "no status for a removed waiting job";
}

TEST_F(CoordinatorTest, AJobWhoseRequesterLeftIsDroppedAndTheNextStartsInTheSameTick) {
  auto r = pages->add("r");
  r->setQuery([](int64_t, int64_t, int64_t) -> Result<std::string> { return std::string("E:慢"); });
  r->post(startRequest("run", row(5), 5000));
  collect();
  auto gone = pages->add("gone", false);
  auto next = pages->add("next", false);
  gone->post(startRequest("g", row(2)));
  collect();
  next->post(startRequest("n", row(2)));
  collect();
  ASSERT_EQ(coord->queued().size(), 2u);
  pages->setOnline("gone", false);
  r->post({{"id", "run"}, {"action", "stop"}});
  collect();
  EXPECT_EQ(logged("[战区搜索] 作业 g（Lgone）作废：发起账号不在线"), 1u);
  EXPECT_TRUE(coord->queued().empty());
  EXPECT_EQ(coord->active() ? coord->active()->id : std::string(), "n");
}

TEST_F(CoordinatorTest, EnginesAreTheProbedSearchNodesUpToEight) {
  // Walked first: the refusals are all logged before eight engines are found.
  pages = std::make_shared<FakePages>();
  pages->add("req", false);
  for (auto [id, scan] : std::vector<std::pair<std::string, Result<std::string>>>{
           {"x1", std::string(R"({"ok":false,"why":"没有目标区"})")},
           {"x2", std::string(R"({"ok":true,"busy":true})")},
           {"x3", fail("CDP 未连接")},
           {"x4", std::string(130, 'z')},
           {"off", std::string(R"({"ok":true})")}}) {
    pages->add(id, id != "off")->setScan(scan);
  }
  for (int i = 0; i < 10; ++i) pages->add("e" + std::to_string(i));
  coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock});
  auto page = std::dynamic_pointer_cast<FakePage>(pages->page("req"));
  page->post(startRequest("j", row(20)));
  collect();
  ASSERT_TRUE(coord->active());
  EXPECT_EQ(coord->active()->names(), (std::vector<std::string>{"Le0", "Le1", "Le2", "Le3", "Le4", "Le5", "Le6", "Le7"}));
  EXPECT_EQ(logged("[战区搜索] 引擎 Lx1 跳过：没有目标区"), 1u);
  EXPECT_EQ(logged("[战区搜索] 引擎 Lx2 跳过：本号正在扫描"), 1u);
  EXPECT_EQ(logged("[战区搜索] 引擎 Lx3 跳过：evaluate 失败: CDP 未连接"), 1u);
  EXPECT_EQ(logged("[战区搜索] 引擎 Lx4 跳过：回包认不出: " + std::string(120, 'z') + "…"), 1u);
  EXPECT_EQ(logged("Loff"), 0u) << "an account that is no search node is skipped silently";
  EXPECT_EQ(logged("[战区搜索] 作业 j 开始：Lreq · 目标区 17 · 20 窗口 · 引擎 8 个（Le0、Le1、Le2、Le3、Le4、Le5、Le6、Le7）"), 1u);
  const auto statuses = page->statuses();
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[1]["phase"], "starting");
  EXPECT_EQ(statuses[1]["why"], "正在分配引擎…");
  EXPECT_EQ(statuses[2]["phase"], "running");
  EXPECT_EQ(statuses[2]["engines"], 8);
  EXPECT_EQ(statuses[2]["names"].size(), 8u);
}

TEST_F(CoordinatorTest, WithoutEnginesTheJobEndsAndThePageScansByItself) {
  auto page = pages->add("solo", false);
  page->post(startRequest("j", row(3)));
  collect();
  EXPECT_FALSE(coord->active());
  EXPECT_EQ(page->lastStatus()["phase"], "no-engines");
  EXPECT_EQ(page->lastStatus()["why"],
            "在线账号里没有可用的搜索节点（需勾选「作为公共搜索节点」、且本号服务器列表含目标区）");
  EXPECT_EQ(logged("[战区搜索] 作业 j（Lsolo）没有可用引擎 → 页面回退本机扫描"), 1u);
}

// Job ids and reasons are the pages' own texts: a line break in one must not make a log line
// of its own that looks like the program's.
TEST_F(CoordinatorTest, PageTextsWithLineBreaksStayInsideTheirOneLogLine) {
  const std::string forged = "\n2027/01/05 00:00:00 [伪造] 作业 wz9 完成：40/40 窗口";
  auto page = pages->add("a", /*engine=*/false);
  auto engine = pages->add("b");
  engine->setScan(json{{"ok", false}, {"why", "未就绪\r" + forged}}.dump());
  page->post({{"action", "__err"}, {"why", "outbox broke" + forged}});
  page->post(startRequest("wz1" + forged, row(1)));
  collect();
  const std::string escaped = "\\n2027/01/05 00:00:00 [伪造] 作业 wz9 完成：40/40 窗口";
  EXPECT_EQ(logged("[战区搜索] La 发件箱异常：outbox broke" + escaped), 1u);
  EXPECT_EQ(logged("[战区搜索] 收到作业 wz1" + escaped + "：La · 目标区 17 · 1 窗口 · 间隔 100ms"), 1u);
  EXPECT_EQ(logged("[战区搜索] 引擎 Lb 跳过：未就绪\\r" + escaped), 1u);
  EXPECT_EQ(logged("[战区搜索] 作业 wz1" + escaped + "（La）没有可用引擎 → 页面回退本机扫描"), 1u);
  for (const auto& line : logs->lines()) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (line.find("[伪造]") != std::string::npos) EXPECT_NE(line.find("[战区搜索]"), std::string::npos) << line;
  }
  // The page itself still gets its own id back unchanged.
  EXPECT_EQ(page->lastStatus()["id"], "wz1" + forged);
}

TEST_F(CoordinatorTest, TheDeadlineFollowsWindowsGapAndEnginesWithinItsBounds) {
  struct Case {
    int windows;
    int gapMs;
    int engines;
    std::chrono::seconds deadline;
  };
  const Case cases[] = {{100, 1000, 2, 360s}, {2000, 5000, 1, 1800s}, {2000, 1000, 8, 430s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} windows, {} ms, {} engines", c.windows, c.gapMs, c.engines));
    pages = std::make_shared<FakePages>();
    auto page = pages->add("req", false);
    for (int i = 0; i < c.engines; ++i) pages->add("e" + std::to_string(i));
    coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock});
    std::vector<std::pair<int, int>> wins;
    for (int i = 0; i < c.windows; ++i) wins.emplace_back(i % 100, i / 100);
    page->post(startRequest("j", wins, c.gapMs));
    for (int i = 0; i < 4; ++i) {
      clock->advance(kTickPeriod);
      coord->tick();
    }
    ASSERT_TRUE(coord->active());
    EXPECT_EQ(*coord->active()->deadline - coord->active()->startedAt, c.deadline);
    coord.reset();
    ASSERT_TRUE(waitForTasks(30s));
  }
}

TEST_F(CoordinatorTest, TheLoopCollectsOutboxesOnceASecondOnTheClock) {
  auto page = pages->add("a", false);
  page->post(startRequest("j", row(2)));
  coord->start();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(clock->waitForTimers(1));
    clock->advance(kTickPeriod);
    ASSERT_TRUE(testsupport::waitUntil([&] { return coord->ticks() == static_cast<uint64_t>(i); }, 30s));
  }
  EXPECT_TRUE(page->statuses().empty()) << "nothing collected before the fourth tick";
  ASSERT_TRUE(clock->waitForTimers(1));
  clock->advance(kTickPeriod);
  // queued, then starting, then no-engines: all written by the loop thread within that tick.
  ASSERT_TRUE(testsupport::waitUntil([&] { return page->statuses().size() >= 3; }, 30s));
  coord->stop();
  std::vector<std::string> phases;
  for (const auto& status : page->statuses()) phases.push_back(status["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"queued", "starting", "no-engines"}));
  EXPECT_EQ(clock->pendingSleepers(), 0u) << "a stopped loop leaves nothing waiting on the clock";
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(CoordinatorTest, AtRestTheCoordinatorHoldsNoThreadAndASearchStillRunsAfterIdling) {
  coord.reset();
  ASSERT_TRUE(waitForTasks(30s));
  const size_t without = testsupport::threadCount();
  coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock, .uniform = [this] {
                                                             return jitter;
                                                           }});
  auto requester = pages->add("req", false);
  for (int i = 0; i < 4; ++i) pages->add("e" + std::to_string(i));
  coord->start();
  // One tick of the clock, once the coordinator waits for it.
  auto tickOnce = [&] {
    ASSERT_TRUE(clock->waitForTimers(1));
    clock->advance(kTickPeriod);
  };
  auto atRest = [&] { return coord->threads() == 0 && testsupport::threadCount() == without; };

  // Collections read every page's outbox once a second, and leave nothing running between.
  for (int collections = 1; collections <= 3; ++collections) {
    for (int i = 0; i < 4; ++i) tickOnce();
    ASSERT_TRUE(testsupport::waitUntil([&] { return requester->outboxReads() == collections; }, 30s));
    EXPECT_TRUE(testsupport::waitUntil(atRest, 30s))
        << testsupport::threadCount() << " threads, " << without << " without the coordinator";
  }

  requester->post(startRequest("late", row(12)));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    tickOnce();
    return requester->statuses().size() > 0 && requester->lastStatus()["phase"] == "done";
  }, 60s));
  EXPECT_EQ(requester->results().size(), 12u);
  EXPECT_TRUE(testsupport::waitUntil(atRest, 30s)) << "the search's threads are let go as well";
  coord->stop();
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(CoordinatorTest, RequestsOfAPageThatAnswersAfterTheCollectionGaveUpAreTakenAtTheNext) {
  coord = std::make_unique<Coordinator>(Coordinator::Needs{.pages = pages, .clock = clock, .outboxWaitLimit = 20ms});
  auto slow = pages->add("slow", false);
  auto quick = pages->add("quick", false);
  slow->post(startRequest("late", row(2)));
  slow->holdOutbox(true);
  collect();
  EXPECT_EQ(logged("收到作业 late"), 0u);
  collect();
  EXPECT_EQ(slow->outboxReads(), 1) << "no second read while the first is still under way";
  EXPECT_EQ(quick->outboxReads(), 1);

  slow->holdOutbox(false);
  // The late reading is handed on by whichever collection comes after it arrived.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    collect();
    return logged("收到作业 late") > 0;
  }, 30s));
  EXPECT_EQ(logged("收到作业 late"), 1u);
  EXPECT_EQ(slow->statuses().front()["phase"], "queued");
}

}  // namespace
}  // namespace vn::warzone::testing
