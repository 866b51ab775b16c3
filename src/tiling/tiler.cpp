/*
 * Arranges the running browser windows in one pass. Accounts become targets, each target gets a
 * window and a work area, targets are grouped by monitor, and each group is spread over its own
 * grid. Windows with a handle move through Screens, the others through DevTools. Single failures
 * are logged and counted while the pass goes on.
 */
#include "tiling/tiler.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "tiling/devtools_placement.h"
#include "tiling/tile_grid.h"

namespace vn::tiling {

namespace {

constexpr auto kSecondLook = std::chrono::milliseconds(120);

struct Target {
  RunningAccount account;
  platform::WindowId window = 0;
  WorkArea work;
};

// Points into the targets vector, which must not grow or be reordered once groups exist.
struct Group {
  uint64_t monitor = 0;
  std::vector<Target*> targets;
};

// Fills in the shared services left empty; running and browserPid get no default.
Tiler::Needs withDefaults(Tiler::Needs needs) {
  if (!needs.placeByDevTools) needs.placeByDevTools = placeWindowCDP;
  if (!needs.clock) needs.clock = vn::clock();
  if (!needs.screens) needs.screens = nativeScreens();
  return needs;
}

}  // namespace

Tiler::Tiler(Needs needs) : needs_(withDefaults(std::move(needs))) {}

std::string Tiler::TileWindows() {
  int headlessSkipped = 0;
  std::vector<Target> targets;
  for (auto& account : needs_.running()) {
    // Without a client the account is left out and not counted as skipped.
    if (!account.client) continue;
    if (account.headless) {
      ++headlessSkipped;
    } else {
      targets.push_back(Target{std::move(account), 0, {}});
    }
  }
  if (targets.empty()) {
    return headlessSkipped == 0 ? "没有正在运行的窗口"
                                : fmt::format("没有可排列的窗口（{} 个无头账号已跳过）", headlessSkipped);
  }
  // The label breaks ties between equal orders.
  std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    if (a.account.order != b.account.order) return a.account.order < b.account.order;
    return a.account.label < b.account.label;
  });

  Screens& screens = *needs_.screens;
  const WorkArea primary = screens.primaryWorkArea();
  for (auto& t : targets) {
    const int pid = needs_.browserPid ? needs_.browserPid(t.account.id) : 0;
    if (pid > 0) {
      t.window = screens.findBrowserWindow(pid);
      if (t.window == 0) {
        // A window may appear shortly after its process, so a failed search is repeated once after
        // a pause.
        needs_.clock->sleepFor(kSecondLook, {});
        t.window = screens.findBrowserWindow(pid);
      }
    }
    // A target without a window, or whose monitor cannot be read, is laid out on the primary
    // monitor.
    std::optional<WorkArea> own = t.window != 0 ? screens.monitorWorkArea(t.window) : std::optional<WorkArea>(primary);
    t.work = own ? *own : primary;
  }

  std::vector<Group> groups;
  for (auto& t : targets) {
    // Groups arise in order of first appearance, and targets keep the sorted order within them.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.monitor == t.work.monitor; });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{t.work.monitor, {}});
    it->targets.push_back(&t);
  }

  const double scale = screens.scale();
  int placed = 0, failed = 0;
  std::string layout;
  for (const auto& group : groups) {
    const ScreenRect& work = group.targets.front()->work.rect;
    const Grid grid = tileGrid(static_cast<int>(group.targets.size()), work);
    for (size_t j = 0; j < group.targets.size(); ++j) {
      const Target& t = *group.targets[j];
      // tileGrid returns one cell per target, so the same index fits both lists.
      const ScreenRect& cell = grid.cells[j];
      if (t.window != 0) {
        if (screens.placeWindow(t.window, cell)) {
          ++placed;
        } else {
          ++failed;
          logf("[排列] {} 设置窗口位置失败 (hwnd=0x{:x})", t.account.label, t.window);
        }
      } else if (auto moved = needs_.placeByDevTools(*t.account.client, cell, scale); moved) {
        ++placed;
      } else {
        ++failed;
        logf("[排列] {} 没找到窗口句柄，备用方式也失败: {}", t.account.label, moved.error());
      }
    }
    // Overwritten for each group; the final sentence uses it only when there is a single one.
    layout = fmt::format("{} 列 × {} 行", grid.cols, grid.rows);
    logf("[排列] 屏幕工作区 {},{} {}x{} → {} 个窗口（{}）", work.left, work.top, work.width(), work.height(),
         group.targets.size(), layout);
  }

  std::string result = fmt::format("已排列 {} 个窗口", placed);
  // At least one group exists here, since an empty target list returned earlier.
  result += groups.size() == 1 ? fmt::format("（{}）", layout) : fmt::format("（分 {} 块屏幕铺满）", groups.size());
  if (failed > 0) result += fmt::format("，{} 个失败", failed);
  if (headlessSkipped > 0) result += fmt::format("，跳过 {} 个无头账号", headlessSkipped);
  logf("[排列] {} | 屏幕 {} 块", result, groups.size());
  return result;
}

}  // namespace vn::tiling
