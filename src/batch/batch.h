#pragma once
// Starting and stopping many accounts: all of them or a selection, in the accounts' list
// order. Starts run one after another on a task of their own, a few seconds apart, and move
// each new window into its own cell of a grid over the primary screen; stops run on the
// caller's task. Several batches may run at once. A stop of all accounts or of a selection
// takes those accounts back from the batches still running (a stop of one account does not:
// the batch has passed it, or starts it as asked); an account a batch has passed is not
// started again by it.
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
  // Ends the batches still running (close()): none starts a further account.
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
  // Takes the accounts back from the running batches, then stops them by account order;
  // returns when all are done.
  void StopAccounts(std::vector<std::string> ids);

  // StaggeredStart
  void startStaggered(std::vector<std::string> ids, sessions::StartMode mode, sessions::StartOrigin origin) override;

  // Every account is being stopped: running batches start no further account (logged for
  // each batch that still had some). Later batches run.
  void cancelRunning();
  // The program is ending or an installer is about to run: running batches end and new ones
  // start nothing.
  void close();
  // Batches whose task has not finished.
  size_t runningBatches() const;

 private:
  struct Shared;
  const std::shared_ptr<Shared> shared_;
};

}  // namespace vn::batch
