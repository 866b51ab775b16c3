/*
 * Turns requests to start or stop many accounts into ordered work. Both start entry points end in
 * startStaggered, which copies the current placer and a stop token under the lock, counts the
 * batch in and hands the list to a task that runs a StaggeredRun. Stops go straight to the runner
 * on the caller's task instead. Task and Batch meet only in Shared, so destroying the Batch
 * signals its tasks and does not wait for them.
 */
#include "batch/batch.h"

#include <fmt/format.h>

#include <mutex>
#include <stop_token>

#include "base/task.h"
#include "batch/account_order.h"
#include "batch/staggered_run.h"

namespace vn::batch {

// What a batch's task shares with the Batch; the task keeps it (and the services) alive
// until it ends, so the Batch may go first.
struct Batch::Shared {
  explicit Shared(BatchServices s) : services(std::move(s)) {}

  const BatchServices services;
  mutable std::mutex mu;  // guards the fields below
  std::shared_ptr<tiling::WindowPlacer> placer;
  std::stop_source stop;
  size_t running = 0;
};

Batch::Batch(BatchServices services) : shared_(std::make_shared<Shared>(std::move(services))) {}

Batch::~Batch() { cancelRunning(); }

void Batch::setWindowPlacer(std::shared_ptr<tiling::WindowPlacer> placer) {
  std::lock_guard lk(shared_->mu);
  shared_->placer = std::move(placer);
}

void Batch::StartAll() {
  std::vector<std::string> ids;
  for (const auto& account : shared_->services.accounts->list()) ids.push_back(account.ID);
  startStaggered(std::move(ids), sessions::StartMode::Visible, sessions::StartOrigin::Batch);
}

void Batch::StartAccounts(std::vector<std::string> ids) {
  if (ids.empty()) return;
  sortIDsByOrder(*shared_->services.accounts, ids);
  startStaggered(std::move(ids), sessions::StartMode::Visible, sessions::StartOrigin::Batch);
}

void Batch::StopAccounts(std::vector<std::string> ids) {
  const BatchServices& services = shared_->services;
  sortIDsByOrder(*services.accounts, ids);
  for (const auto& id : ids) {
    // A failed stop is logged against its account and the loop goes on, so one error does not keep
    // the later accounts from being stopped.
    if (auto r = services.runner->stop(id); !r) services.accountLine(id, "批量停止", fmt::format("失败: {}", r.error()));
  }
}

void Batch::startStaggered(std::vector<std::string> ids, sessions::StartMode mode, sessions::StartOrigin origin) {
  std::shared_ptr<tiling::WindowPlacer> placer;
  std::stop_token stop;
  {
    std::lock_guard lk(shared_->mu);
    placer = shared_->placer;
    stop = shared_->stop.get_token();
    ++shared_->running;
  }
  // Counted out when the task lets go of its work, also when no task could be started.
  struct RunningMark {
    std::shared_ptr<Shared> shared;
    ~RunningMark() {
      std::lock_guard lk(shared->mu);
      --shared->running;
    }
  };
  // Held by shared_ptr so that copies of the closure count the batch out once, when the last of
  // them is destroyed.
  auto mark = std::make_shared<RunningMark>(shared_);
  runTask("批量启动", [mark = std::move(mark), ids = std::move(ids), mode, origin, placer = std::move(placer), stop] {
    StaggeredRun(mark->shared->services, placer, stop).run(ids, mode, origin);
  });
}

void Batch::cancelRunning() {
  std::lock_guard lk(shared_->mu);
  shared_->stop.request_stop();
  // A stop request cannot be withdrawn: tokens already handed out stay stopped, and only a new
  // source gives later batches a token that is not.
  shared_->stop = std::stop_source();
}

size_t Batch::runningBatches() const {
  std::lock_guard lk(shared_->mu);
  return shared_->running;
}

}  // namespace vn::batch
