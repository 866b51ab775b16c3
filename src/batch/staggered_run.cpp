#include "batch/staggered_run.h"

#include <fmt/format.h>

#include "base/log.h"
#include "tiling/tile_grid.h"

namespace vn::batch {

using sessions::InstanceState;
using sessions::StartMode;

StaggeredRun::StaggeredRun(const BatchServices& services, std::shared_ptr<tiling::WindowPlacer> placer,
                           PendingStarts& pending)
    : services_(services), placer_(std::move(placer)), pending_(pending), stop_(pending.stopToken()) {}

bool StaggeredRun::opensWindow(const std::string& id, StartMode mode) const {
  switch (mode) {
    case StartMode::Visible: return true;
    case StartMode::Headless: return false;
    case StartMode::BySettings: return !services_.accounts->settingsOf(id).Headless;
  }
  return false;
}

std::unordered_map<std::string, size_t> StaggeredRun::assignCells(const std::vector<std::string>& ids,
                                                                  StartMode mode) const {
  std::unordered_map<std::string, size_t> cells;
  for (const auto& id : ids) {
    if (services_.runner->running(id) || !opensWindow(id, mode)) continue;
    // The size is read before the insert, so the first id gets 0 and the next 1; a repeated id
    // keeps its first cell and uses up no number.
    cells.try_emplace(id, cells.size());
  }
  return cells;
}

int StaggeredRun::run(const std::vector<std::string>& ids, StartMode mode, sessions::StartOrigin origin) {
  const auto cells = assignCells(ids, mode);
  // A single window needs no arranging: it opens where the user last had it.
  tiling::Grid grid;
  if (placer_ && cells.size() > 1) grid = tiling::tileGrid(static_cast<int>(cells.size()), placer_->primaryWorkArea());

  int started = 0;
  for (const auto& id : ids) {
    if (stop_.stop_requested()) break;
    // Taken back by a stop.
    if (!pending_.take(id)) continue;
    // Started meanwhile, by the user or another batch.
    if (services_.runner->running(id)) {
      (void)pending_.keep(id);
      continue;
    }
    logf("[批量启动] {}", id);
    auto r = services_.runner->start(id, mode, origin);
    const bool kept = pending_.keep(id);
    if (!r) {
      services_.accountLine(id, "批量启动", fmt::format("失败: {}", r.error()));
      continue;
    }
    if (!kept) {
      // The stop that took it back may have looked before this start registered it.
      (void)services_.runner->stop(id);
      continue;
    }
    if (auto cell = cells.find(id); cell != cells.end() && cell->second < grid.cells.size()) {
      placeNewWindow(id, grid.cells[cell->second]);
    }
    ++started;
    if (!services_.clock->sleepFor(kStartGap, stop_)) break;
  }
  logf("[批量启动] 结束，已启动 {} 个账号", started);
  return started;
}

void StaggeredRun::placeNewWindow(const std::string& id, const tiling::ScreenRect& cell) {
  TimeSource& clock = *services_.clock;
  const auto deadline = clock.steadyNow() + kWindowWait;
  while (true) {
    // A start that failed or was stopped will not show a window any more.
    auto state = services_.runner->stateOf(id);
    if (!state || *state == InstanceState::Failed) return;
    const int pid = services_.browserPid ? services_.browserPid(id) : 0;
    if (pid > 0 && placer_->placeBrowserWindow(pid, cell)) break;
    // Checked after the attempt, so there is at least one; polling every 100 ms for 5 s allows
    // roughly 50.
    if (clock.steadyNow() >= deadline) return;
    if (!clock.sleepFor(kWindowPoll, stop_)) return;
  }
  services_.accountLine(id, "批量启动",
                        fmt::format("窗口已就位 ({},{} {}x{})", cell.left, cell.top, cell.width(), cell.height()));
}

}  // namespace vn::batch
