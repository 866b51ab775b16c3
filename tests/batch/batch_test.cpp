#include "batch/batch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "support/fake_account_lookup.h"
#include "support/recording_runner.h"
#include "support/wait_until.h"

namespace vn::batch {
namespace {

using sessions::InstanceState;
using sessions::StartMode;
using sessions::StartOrigin;
using tiling::ScreenRect;
using testsupport::FakeAccountLookup;
using testsupport::RecordingRunner;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

// A screen whose browser windows exist for the pids it was told about.
class FakePlacer : public tiling::WindowPlacer {
 public:
  explicit FakePlacer(ScreenRect work) : work_(work) {}
  void showWindow(int pid) {
    std::lock_guard lk(mu_);
    windows_.insert(pid);
  }
  std::map<int, ScreenRect> placed() const {
    std::lock_guard lk(mu_);
    return placed_;
  }
  int attempts() const {
    std::lock_guard lk(mu_);
    return attempts_;
  }

  ScreenRect primaryWorkArea() override { return work_; }
  bool placeBrowserWindow(int pid, const ScreenRect& cell) override {
    std::lock_guard lk(mu_);
    ++attempts_;
    if (!windows_.contains(pid)) return false;
    placed_[pid] = cell;
    return true;
  }

 private:
  const ScreenRect work_;
  mutable std::mutex mu_;
  std::set<int> windows_;
  std::map<int, ScreenRect> placed_;
  int attempts_ = 0;
};

constexpr ScreenRect kWork{0, 0, 1920, 1040};

class BatchTest : public ::testing::Test {
 protected:
  // Each account's browser has a pid from 1001 on, in the order the accounts were added.
  void addAccount(const std::string& id, int order, bool headless = false) {
    accounts->add(id, order, "p-" + id);
    if (headless) {
      auto s = accounts::Settings::defaults();
      s.Headless = true;
      accounts->setSettings(id, s);
    }
    pids[id] = 1001 + static_cast<int>(pids.size());
  }
  Batch& makeBatch(std::shared_ptr<tiling::WindowPlacer> placer = nullptr) {
    batch = std::make_unique<Batch>(BatchServices{
        .runner = runner,
        .accounts = accounts,
        .logs = std::make_shared<accounts::TaskLogs>(dir.path(), *accounts),
        .browserPid = [this](const std::string& id) {
          // A browser runs only for an account whose start was accepted.
          auto it = pids.find(id);
          return it != pids.end() && runner->stateOf(id) ? it->second : 0;
        },
        .clock = clock});
    batch->setWindowPlacer(std::move(placer));
    return *batch;
  }
  // Lets manual time pass in small steps whenever the batch waits, until every batch has
  // ended. False if they did not end within a generous real-time bound.
  bool runBatchesToEnd() {
    return testsupport::waitUntil([&] {
      if (batch->runningBatches() == 0) return true;
      if (clock->pendingSleepers() > 0) clock->advance(100ms);
      return false;
    }, 60s);
  }
  // Seconds between the starts of two ids.
  double gapSeconds(const std::string& from, const std::string& to) {
    std::map<std::string, TimeSource::steady_time> at;
    for (const auto& s : runner->starts()) at.emplace(s.id, s.at);
    EXPECT_TRUE(at.contains(from) && at.contains(to)) << from << " " << to;
    return std::chrono::duration<double>(at[to] - at[from]).count();
  }

  ScratchDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeAccountLookup> accounts = std::make_shared<FakeAccountLookup>();
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(clock);
  std::map<std::string, int> pids;
  std::unique_ptr<Batch> batch;
};

TEST_F(BatchTest, SelectionsStartByAccountOrderOneAfterAnotherWithAPause) {
  addAccount("three", 3);
  addAccount("unplaced", 0);
  addAccount("one", 1);
  log::ScopedCapture cap;
  makeBatch().StartAccounts({"three", "unplaced", "one"});
  ASSERT_TRUE(runBatchesToEnd());

  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"one", "three", "unplaced"}));
  for (const auto& s : runner->starts()) {
    EXPECT_EQ(s.mode, StartMode::Visible) << s.id;
    EXPECT_EQ(s.origin, StartOrigin::Batch) << s.id;
  }
  EXPECT_GE(gapSeconds("one", "three"), 3.0);
  EXPECT_GE(gapSeconds("three", "unplaced"), 3.0);
  EXPECT_TRUE(cap->contains("[批量启动] one"));
  EXPECT_TRUE(cap->contains("[批量启动] 结束，已启动 3 个账号"));
}

TEST_F(BatchTest, StartAllFollowsTheListAndAnEmptySelectionDoesNothing) {
  addAccount("b", 2);
  addAccount("c", 0);
  addAccount("a", 1);
  makeBatch().StartAccounts({});
  EXPECT_EQ(batch->runningBatches(), 0u);
  batch->StartAll();
  ASSERT_TRUE(runBatchesToEnd());
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a", "b", "c"}));
}

// Which accounts of a batch get a cell, and where their windows land.
TEST_F(BatchTest, WindowsThatWillShowGetCellsOfOneGridNumberedWithoutGaps) {
  struct Account {
    std::string id;
    bool headless = false;
    bool online = false;
  };
  struct Case {
    std::string name;
    std::vector<Account> accounts;
    StartMode mode;
    std::vector<std::string> started;
    std::map<std::string, ScreenRect> placed;  // by id
  };
  const auto row = [](int i, int width) { return ScreenRect{i * width, 0, (i + 1) * width, 1040}; };
  const Case cases[] = {
      {"six windows: 3×2 cells of 640×520, row by row",
       {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}},
       StartMode::Visible,
       {"a", "b", "c", "d", "e", "f"},
       {{"a", {0, 0, 640, 520}}, {"b", {640, 0, 1280, 520}}, {"c", {1280, 0, 1920, 520}},
        {"d", {0, 520, 640, 1040}}, {"e", {640, 520, 1280, 1040}}, {"f", {1280, 520, 1920, 1040}}}},
      {"a single window stays where it opens", {{"a"}}, StartMode::Visible, {"a"}, {}},
      {"by the settings, headless accounts get no cell",
       {{"a", true}, {"b"}, {"c", true}, {"d"}, {"e"}},
       StartMode::BySettings,
       {"a", "b", "c", "d", "e"},
       {{"b", row(0, 640)}, {"d", row(1, 640)}, {"e", row(2, 640)}}},
      {"by the settings, one window among headless ones is not placed",
       {{"a", true}, {"b"}, {"c", true}},
       StartMode::BySettings,
       {"a", "b", "c"},
       {}},
      {"an account already online is skipped and takes no cell",
       {{"a", false, true}, {"b"}, {"c"}},
       StartMode::Visible,
       {"b", "c"},
       {{"b", row(0, 960)}, {"c", row(1, 960)}}},
      {"headless starts place nothing", {{"a"}, {"b"}}, StartMode::Headless, {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts = std::make_shared<FakeAccountLookup>();
    runner = std::make_shared<RecordingRunner>(clock);
    pids.clear();
    auto placer = std::make_shared<FakePlacer>(kWork);
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.accounts.size(); ++i) {
      const auto& a = c.accounts[i];
      addAccount(a.id, static_cast<int>(i) + 1, a.headless);
      if (a.online) runner->setState(a.id, InstanceState::Online);
      placer->showWindow(pids[a.id]);
      ids.push_back(a.id);
    }
    log::ScopedCapture cap;
    makeBatch(placer).startStaggered(ids, c.mode, StartOrigin::Scheduler);
    ASSERT_TRUE(runBatchesToEnd());

    EXPECT_EQ(runner->startedIds(), c.started);
    std::map<int, ScreenRect> wanted;
    for (const auto& [id, cell] : c.placed) wanted[pids[id]] = cell;
    EXPECT_EQ(placer->placed(), wanted);
    if (c.placed.empty()) {
      EXPECT_EQ(placer->attempts(), 0);
    }
    for (const auto& [id, cell] : c.placed) {
      EXPECT_TRUE(cap->contains(fmt::format("[批量启动] p-{} 窗口已就位 ({},{} {}x{})", id, cell.left, cell.top,
                                            cell.width(), cell.height())))
          << id;
    }
  }
}

TEST_F(BatchTest, ARefusedStartIsLoggedAndTheNextFollowsWithoutAPause) {
  addAccount("a", 1);
  addAccount("b", 2);
  addAccount("c", 3);
  runner->refuseStarts("b", "注入产物缺失");
  log::ScopedCapture cap;
  // "gone" was removed meanwhile: the runner refuses it as unknown.
  runner->refuseStarts("gone", "账号不存在: gone");
  makeBatch().StartAccounts({"a", "b", "gone", "c"});
  ASSERT_TRUE(runBatchesToEnd());

  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a", "b", "c", "gone"}));
  EXPECT_GE(gapSeconds("a", "b"), 3.0);
  EXPECT_EQ(gapSeconds("b", "c"), 0.0);
  EXPECT_TRUE(cap->contains("[批量启动] p-b 失败: 注入产物缺失"));
  EXPECT_TRUE(cap->contains("[批量启动] gone 失败: 账号不存在: gone"));
  EXPECT_TRUE(cap->contains("[批量启动] 结束，已启动 2 个账号"));
}

TEST_F(BatchTest, TheWindowIsAwaitedAtMostFiveSecondsAndNotAtAllOnceTheStartFailed) {
  addAccount("slow", 1);     // its window never shows
  addAccount("broken", 2);   // its start fails while the window is awaited
  addAccount("quick", 3);
  runner->failAfterStart("broken");
  auto placer = std::make_shared<FakePlacer>(kWork);
  placer->showWindow(pids["quick"]);
  log::ScopedCapture cap;
  makeBatch(placer).StartAccounts({"slow", "broken", "quick"});
  ASSERT_TRUE(runBatchesToEnd());

  ASSERT_EQ(runner->startedIds(), (std::vector<std::string>{"slow", "broken", "quick"}));
  // Five seconds of waiting for the window, then the pause.
  EXPECT_GE(gapSeconds("slow", "broken"), 8.0);
  EXPECT_LT(gapSeconds("slow", "broken"), 10.0);
  // Only the pause.
  EXPECT_GE(gapSeconds("broken", "quick"), 3.0);
  EXPECT_LT(gapSeconds("broken", "quick"), 4.5);
  EXPECT_EQ(placer->placed(), (std::map<int, ScreenRect>{{pids["quick"], {1280, 0, 1920, 1040}}}));
  EXPECT_FALSE(cap->contains("p-slow 窗口已就位"));
  EXPECT_TRUE(cap->contains("[批量启动] 结束，已启动 3 个账号"));
}

TEST_F(BatchTest, StopsRunByAccountOrderAndAFailureDoesNotEndTheBatch) {
  addAccount("late", 0);
  addAccount("two", 2);
  addAccount("one", 1);
  runner->refuseStops("two", "结束浏览器失败");
  log::ScopedCapture cap;
  makeBatch().StopAccounts({"late", "two", "one"});
  EXPECT_EQ(runner->stops(), (std::vector<std::string>{"one", "two", "late"}));
  EXPECT_TRUE(cap->contains("[批量停止] p-two 失败: 结束浏览器失败"));
}

TEST_F(BatchTest, ACancelledBatchStartsNoFurtherAccount) {
  addAccount("a", 1);
  addAccount("b", 2);
  makeBatch().StartAccounts({"a", "b"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock->pendingSleepers() > 0; }, 30s));
  log::ScopedCapture cap;
  batch->cancelRunning();
  ASSERT_TRUE(testsupport::waitUntil([&] { return batch->runningBatches() == 0; }, 30s));
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(cap->contains("[批量启动] 收到停止，本批余下 1 个账号不再启动"));
  EXPECT_TRUE(cap->contains("[批量启动] 结束，已启动 1 个账号"));

  // Later batches run as before.
  batch->StartAccounts({"b"});
  ASSERT_TRUE(runBatchesToEnd());
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(BatchTest, StoppingASelectionTakesItBackFromTheRunningBatchesAndTheRestGoOn) {
  for (const char* id : {"a", "b", "c", "d"}) addAccount(id, static_cast<int>(pids.size()) + 1);
  makeBatch().StartAccounts({"a", "b", "c", "d"});
  batch->StartAccounts({"c"});  // a second batch that holds only a stopped account
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner->startedIds().size() == 2; }, 30s));
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock->pendingSleepers() == 2; }, 30s));
  log::ScopedCapture cap;
  batch->StopAccounts({"a", "b", "c"});
  ASSERT_TRUE(runBatchesToEnd());
  // The first batch had started a; of what it still held, b and c were taken back and d starts.
  auto started = runner->startedIds();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(runner->startedIds().back(), "d");
  EXPECT_EQ(runner->stops(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(cap->contains("[批量启动] 收到停止，本批余下 2 个账号不再启动"));
  EXPECT_FALSE(cap->contains("本批余下 0 个"));
  EXPECT_EQ(cap->count("[批量启动] 结束，已启动"), 2u);
}

TEST_F(BatchTest, AClosedBatchEndsWhatRunsAndRefusesNewBatches) {
  addAccount("a", 1);
  addAccount("b", 2);
  makeBatch().StartAccounts({"a", "b"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return clock->pendingSleepers() > 0; }, 30s));
  batch->close();
  ASSERT_TRUE(testsupport::waitUntil([&] { return batch->runningBatches() == 0; }, 30s));
  log::ScopedCapture cap;
  batch->StartAll();
  batch->startStaggered({"b"}, StartMode::BySettings, StartOrigin::Scheduler);
  EXPECT_EQ(batch->runningBatches(), 0u);
  EXPECT_EQ(runner->startedIds(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(cap->contains("[批量启动] 程序正在退出，不再启动 2 个账号"));
  EXPECT_TRUE(cap->contains("[批量启动] 程序正在退出，不再启动 1 个账号"));
}

}  // namespace
}  // namespace vn::batch
