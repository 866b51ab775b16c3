#include "batch/batch.h"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <unordered_set>

#include "base/log.h"
#include "base/task.h"
#include "batch/account_order.h"
#include "batch/pending_starts.h"
#include "batch/staggered_run.h"

namespace vn::batch {

// What a batch's task shares with the Batch; the task keeps it (and the services) alive
// until it ends, so the Batch may go first.
struct Batch::Shared {
  explicit Shared(BatchServices s) : services(std::move(s)) {}

  // Takes the ids `which` accepts back from every running batch.
  void withdraw(const std::function<bool(const std::string&)>& which) {
    for (const auto& run : running()) {
      if (const size_t taken = run->withdraw(which); taken > 0) {
        logf("[批量启动] 收到停止，本批余下 {} 个账号不再启动", taken);
      }
    }
  }

  std::vector<std::shared_ptr<PendingStarts>> running() {
    std::lock_guard lk(mu);
    return runs;
  }

  const BatchServices services;
  mutable std::mutex mu;  // guards the fields below
  std::shared_ptr<tiling::WindowPlacer> placer;
  std::vector<std::shared_ptr<PendingStarts>> runs;  // one per batch whose task has not ended
  bool closed = false;
};

Batch::Batch(BatchServices services) : shared_(std::make_shared<Shared>(std::move(services))) {}

Batch::~Batch() { close(); }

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
  const std::unordered_set<std::string> stopping(ids.begin(), ids.end());
  shared_->withdraw([&](const std::string& id) { return stopping.contains(id); });
  sortIDsByOrder(*services.accounts, ids);
  for (const auto& id : ids) {
    if (auto r = services.runner->stop(id); !r) services.accountLine(id, "批量停止", fmt::format("失败: {}", r.error()));
  }
}

void Batch::startStaggered(std::vector<std::string> ids, sessions::StartMode mode, sessions::StartOrigin origin) {
  auto pending = std::make_shared<PendingStarts>(ids);
  std::shared_ptr<tiling::WindowPlacer> placer;
  {
    std::lock_guard lk(shared_->mu);
    if (shared_->closed) {
      logf("[批量启动] 程序正在退出，不再启动 {} 个账号", ids.size());
      return;
    }
    placer = shared_->placer;
    shared_->runs.push_back(pending);
  }
  // Counted out when the task lets go of its work, also when no task could be started.
  struct RunningMark {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<PendingStarts> pending;
    ~RunningMark() {
      std::lock_guard lk(shared->mu);
      std::erase(shared->runs, pending);
    }
  };
  auto mark = std::make_shared<RunningMark>(shared_, std::move(pending));
  runTask("批量启动", [mark = std::move(mark), ids = std::move(ids), mode, origin, placer = std::move(placer)] {
    StaggeredRun(mark->shared->services, placer, *mark->pending).run(ids, mode, origin);
  });
}

void Batch::cancelRunning() {
  shared_->withdraw([](const std::string&) { return true; });
}

void Batch::close() {
  {
    std::lock_guard lk(shared_->mu);
    shared_->closed = true;  // no batch registers after this, so the list below holds them all
  }
  for (const auto& run : shared_->running()) run->cancel();
}

size_t Batch::runningBatches() const {
  std::lock_guard lk(shared_->mu);
  return shared_->runs.size();
}

}  // namespace vn::batch
