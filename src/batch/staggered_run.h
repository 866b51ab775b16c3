#pragma once
// One staggered start: the accounts of one list, one after another with a pause between
// them, each new visible window moved into its own cell of a grid over the primary screen.
// Runs on the batch's own task; several may run at once, each through its own list.
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/batch_services.h"
#include "batch/pending_starts.h"
#include "tiling/screen_rect.h"
#include "tiling/window_placer.h"

namespace vn::batch {

// The pause after each accepted start, so that browsers do not all launch at the same moment.
inline constexpr std::chrono::seconds kStartGap{3};
// How long a new window is waited for before the batch goes on without placing it.
inline constexpr std::chrono::seconds kWindowWait{5};
inline constexpr std::chrono::milliseconds kWindowPoll{100};

class StaggeredRun {
 public:
  // A null placer leaves every window where the browser opens it. The run starts only what
  // `pending` still holds; its stop ends the run before the next account (and cuts its pauses
  // short).
  StaggeredRun(const BatchServices& services, std::shared_ptr<tiling::WindowPlacer> placer, PendingStarts& pending);

  // Returns how many starts were accepted (and not taken back meanwhile).
  int run(const std::vector<std::string>& ids, sessions::StartMode mode, sessions::StartOrigin origin);

 private:
  // Cell index by id, for the ids whose start will show a window, numbered without gaps.
  std::unordered_map<std::string, size_t> assignCells(const std::vector<std::string>& ids,
                                                      sessions::StartMode mode) const;
  bool opensWindow(const std::string& id, sessions::StartMode mode) const;
  void placeNewWindow(const std::string& id, const tiling::ScreenRect& cell);

  const BatchServices& services_;
  const std::shared_ptr<tiling::WindowPlacer> placer_;
  PendingStarts& pending_;
  const std::stop_token stop_;
};

}  // namespace vn::batch
