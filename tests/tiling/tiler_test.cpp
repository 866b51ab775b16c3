// Tiling over screens the test makes up: order, grouping by monitor, the fallback move through
// the DevTools protocol and the sentence the user reads.
#include "tiling/tiler.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "accounts/account_lookup.h"

#include "support/loopback/scripted_devtools.h"

namespace vn::tiling {
namespace {

// Answers from tables the test fills in and records the moves. Window id 0 stands for no window,
// and an unlisted monitor gives an empty optional, so each test can break one step of the tiling
// on its own.
struct FakeScreens : Screens {
  WorkArea primary{{0, 0, 1920, 1040}, 1};
  std::map<platform::WindowId, WorkArea> monitorOf;   // windows not listed: unreadable
  std::map<int, platform::WindowId> windowOfPid;      // pids not listed: no window
  std::map<int, int> lookupsUntilFound;               // a window that shows only after so many looks
  std::set<platform::WindowId> refusing;              // windows whose move fails
  // Successful moves in the order they were made; a refused one leaves no trace here.
  std::vector<std::pair<platform::WindowId, ScreenRect>> placed;
  std::map<int, int> lookups;
  double dpiScale = 1.0;

  WorkArea primaryWorkArea() override { return primary; }
  std::optional<WorkArea> monitorWorkArea(platform::WindowId w) override {
    auto it = monitorOf.find(w);
    if (it == monitorOf.end()) return std::nullopt;
    return it->second;
  }
  platform::WindowId findBrowserWindow(int pid) override {
    // The count goes up before the comparison, so a value of 1 hides the window on the first look
    // and shows it on the second. Unlisted pids read as 0 and are found at once.
    if (++lookups[pid] <= lookupsUntilFound[pid]) return 0;
    auto it = windowOfPid.find(pid);
    return it == windowOfPid.end() ? 0 : it->second;
  }
  bool placeWindow(platform::WindowId w, const ScreenRect& cell) override {
    if (refusing.contains(w)) return false;
    placed.emplace_back(w, cell);
    return true;
  }
  double scale() override { return dpiScale; }
};

// A test describes its accounts with run(), adjusts the fake screens or the failure switches, then
// calls tile() and checks the sentence against the recorded moves.
class TilerTest : public ::testing::Test {
 protected:
  // An account whose browser has process id pid and window pid*10.
  void run(const std::string& id, int order, int pid, bool headless = false) {
    accounts_.push_back({id, "label-" + id, order, headless, client_});
    // With pid 0 the account is still running but has neither process nor window.
    if (pid > 0) {
      pids_[id] = pid;
      screens_->windowOfPid[pid] = static_cast<platform::WindowId>(pid * 10);
      // Copies the primary work area as it is now, so a test that wants another monitor for the
      // window has to change this entry after run().
      screens_->monitorOf[static_cast<platform::WindowId>(pid * 10)] = screens_->primary;
    }
  }

  std::string tile() {
    Tiler tiler({.running = [this] { return accounts_; },
                 .browserPid = [this](const std::string& id) { return pids_.contains(id) ? pids_[id] : 0; },
                 .screens = screens_,
                 .placeByDevTools =
                     [this](cdp::Client&, const ScreenRect& cell, double scale) -> Result<void> {
                       // Recorded before the failure switch is looked at, so attempts that fail
                       // show up too.
                       devtoolsCells_.push_back(cell);
                       devtoolsScale_ = scale;
                       if (devtoolsFails_) return fail("断开");
                       return {};
                     },
                 .clock = systemClock()});
    return tiler.TileWindows();
  }

  std::vector<platform::WindowId> placedWindows() const {
    std::vector<platform::WindowId> out;
    for (const auto& p : screens_->placed) out.push_back(p.first);
    return out;
  }

  std::shared_ptr<cdp::Client> client_ = testsupport::ScriptedDevtools::connect().first;
  // Shared with the tiler, which lets a test read what was placed after tile() has returned and
  // the tiler is gone.
  std::shared_ptr<FakeScreens> screens_ = std::make_shared<FakeScreens>();
  std::vector<RunningAccount> accounts_;
  std::map<std::string, int> pids_;
  std::vector<ScreenRect> devtoolsCells_;
  double devtoolsScale_ = 0;
  bool devtoolsFails_ = false;
};

// Two different reasons: no account is running at all, or those running are headless and therefore
// have no window.
TEST_F(TilerTest, NothingToTileSaysWhy) {
  EXPECT_EQ(tile(), "没有正在运行的窗口");
  run("h1", 1, 0, true);
  run("h2", 2, 0, true);
  EXPECT_EQ(tile(), "没有可排列的窗口（2 个无头账号已跳过）");
  EXPECT_TRUE(screens_->placed.empty());
  EXPECT_TRUE(devtoolsCells_.empty());
}

TEST_F(TilerTest, SixWindowsInAccountOrderFillThreeColumnsAndTwoRows) {
  // Places 3, 1, 2, none, none (label order between those), 4.
  run("c", 3, 3);
  run("a", 1, 1);
  run("z-unplaced", accounts::kUnplacedOrder, 7);
  run("b", 2, 2);
  run("y-unplaced", accounts::kUnplacedOrder, 6);
  run("d", 4, 4);
  // Its place comes before the two unplaced accounts, yet it takes no cell: six windows share the
  // grid, not seven.
  run("headless", 5, 0, true);
  EXPECT_EQ(tile(), "已排列 6 个窗口（3 列 × 2 行），跳过 1 个无头账号");
  // Ids are ten times the pid, so 60 before 70 shows that label-y-unplaced sorts ahead of
  // label-z-unplaced although it was added later.
  EXPECT_EQ(placedWindows(), (std::vector<platform::WindowId>{10, 20, 30, 40, 60, 70}));
  EXPECT_EQ(screens_->placed[0].second, (ScreenRect{0, 0, 640, 520}));
  EXPECT_EQ(screens_->placed[2].second, (ScreenRect{1280, 0, 1920, 520}));
  EXPECT_EQ(screens_->placed[5].second, (ScreenRect{1280, 520, 1920, 1040}));
}

// Each monitor gets a grid of its own: one window fills the primary, and the 1280 pixels of the
// other are halved, 1920 + 640 = 2560.
TEST_F(TilerTest, WindowsAreTiledPerMonitorInTheOrderMonitorsFirstAppear) {
  const WorkArea right{{1920, 0, 3200, 1000}, 2};
  run("a", 1, 1);
  run("b", 2, 2);
  run("c", 3, 3);
  screens_->monitorOf[20] = right;
  screens_->monitorOf[30] = right;
  EXPECT_EQ(tile(), "已排列 3 个窗口（分 2 块屏幕铺满）");
  ASSERT_EQ(screens_->placed.size(), 3u);
  EXPECT_EQ(screens_->placed[0], (std::pair<platform::WindowId, ScreenRect>{10, {0, 0, 1920, 1040}}));
  EXPECT_EQ(screens_->placed[1], (std::pair<platform::WindowId, ScreenRect>{20, {1920, 0, 2560, 1000}}));
  EXPECT_EQ(screens_->placed[2], (std::pair<platform::WindowId, ScreenRect>{30, {2560, 0, 3200, 1000}}));
}

TEST_F(TilerTest, AMonitorThatCannotBeReadFallsBackToThePrimary) {
  run("a", 1, 1);
  run("b", 2, 2);
  // The window itself is still found; it joins the group of the primary, so both share one grid of
  // 960-pixel columns and the sentence names no second screen.
  screens_->monitorOf.erase(20);
  EXPECT_EQ(tile(), "已排列 2 个窗口（2 列 × 1 行）");
  EXPECT_EQ(screens_->placed[1].second, (ScreenRect{960, 0, 1920, 1040}));
}

TEST_F(TilerTest, AWindowIsLookedForTwiceThenMovedThroughDevTools) {
  run("late", 1, 1);
  run("never", 2, 2);
  run("no-browser", 3, 0);
  screens_->lookupsUntilFound[1] = 1;
  screens_->windowOfPid.erase(2);
  screens_->dpiScale = 1.5;
  EXPECT_EQ(tile(), "已排列 3 个窗口（3 列 × 1 行）");
  EXPECT_EQ(screens_->lookups[1], 2);
  EXPECT_EQ(screens_->lookups[2], 2);
  EXPECT_EQ(placedWindows(), (std::vector<platform::WindowId>{10}));
  // Windows that were not found keep their cells, the second and third of 640 pixels, and their
  // moves through DevTools count as arranged.
  EXPECT_EQ(devtoolsCells_, (std::vector<ScreenRect>{{640, 0, 1280, 1040}, {1280, 0, 1920, 1040}}));
  EXPECT_EQ(devtoolsScale_, 1.5);
}

// Account a has a window that refuses the move and c has no process; with DevTools failing as
// well, neither can be placed. The grid keeps three columns, as it is laid out for the failed ones
// too.
TEST_F(TilerTest, FailuresAreCountedAndTheRestStillPlaced) {
  run("a", 1, 1);
  run("b", 2, 2);
  run("c", 3, 0);
  screens_->refusing.insert(10);
  devtoolsFails_ = true;
  EXPECT_EQ(tile(), "已排列 1 个窗口（3 列 × 1 行），2 个失败");
  EXPECT_EQ(placedWindows(), (std::vector<platform::WindowId>{20}));
}

// The record is marked headless, but without a client it is left out before that matters: the
// sentence reports no skipped account.
TEST_F(TilerTest, RecordsWithoutAClientAreNotWindows) {
  run("a", 1, 1);
  accounts_.push_back({"no-client", "no-client", 2, true, nullptr});
  EXPECT_EQ(tile(), "已排列 1 个窗口（1 列 × 1 行）");
}

}  // namespace
}  // namespace vn::tiling
