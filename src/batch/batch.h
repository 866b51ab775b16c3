#pragma once
// Starting and stopping many accounts: all of them or a selection, in the accounts' list
// order. Starts run one after another on a task of their own, a few seconds apart, and move
// each new window into its own cell of a grid over the primary screen; stops run on the
// caller's task. Several batches may run at once; a running batch cannot be cancelled by the
// user (an account it has passed is not started again by it).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_services.h"
#include "batch/staggered_start.h"
#include "tiling/window_placer.h"

namespace vn::batch {

class Batch final : public StaggeredStart {
 public:
  explicit Batch(BatchServices services);
  // Ends the batches still running: none starts a further account.
  ~Batch() override;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // How new windows are found and moved; null (the default) leaves them where they open.
  // Batches that are already running keep the placer they began with.
  void setWindowPlacer(std::shared_ptr<tiling::WindowPlacer> placer);

  // Every stored account, in list order, with a window.
  void StartAll();
  // The given accounts by account order, with a window; an empty list does nothing.
  void StartAccounts(std::vector<std::string> ids);
  // Stops the given accounts by account order; returns when all are done.
  void StopAccounts(std::vector<std::string> ids);

  // StaggeredStart
  void startStaggered(std::vector<std::string> ids, sessions::StartMode mode, sessions::StartOrigin origin) override;

  // The program is ending: running batches start no further account. Later batches run.
  void cancelRunning();
  // Batches whose task has not finished.
  size_t runningBatches() const;

 private:
  struct Shared;
  const std::shared_ptr<Shared> shared_;
};

}  // namespace vn::batch
