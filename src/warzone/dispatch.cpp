// The active job: windows handed to idle engines, answers taken in, results and statuses
// written into the requesting page, and the job's end.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/strings.h"
#include "warzone/answers.h"
#include "warzone/coordinator.h"

namespace vn::warzone {

namespace {

using std::chrono::milliseconds;

constexpr auto kStatusEvery = std::chrono::seconds(1);
constexpr auto kQueuedStatusEvery = std::chrono::seconds(5);

std::string givenUpResult(int64_t k, const Window& win, const std::string& reason) {
  nlohmann::ordered_json j;
  j["err"] = fmt::format("重试 {} 次都失败：{}", kMaxTries, reason);
  j["k"] = k;
  j["ok"] = false;
  j["x"] = win.x;
  j["y"] = win.y;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void Coordinator::pumpActive() {
  Job& job = *active_;
  const auto now = steadyNow();
  if (!needs_.pages->page(job.requester)) return abortJob(job, "发起账号已离线");
  if (std::ranges::all_of(job.engines, [](const auto& e) { return e->dead; })) {
    return abortJob(job, "所有引擎账号都连续失败/离线");
  }
  if (job.lastPushOK && now - *job.lastPushOK > kPageSilenceLimit) {
    return abortJob(job, fmt::format("发起页面 {} 秒收不到状态/结果（页面卡死或已关闭）", kPageSilenceLimit.count()));
  }
  if (job.deadline && now > *job.deadline) {
    return abortJob(job, "作业超时（窗口还没跑完，已超过按引擎数估算的时长）");
  }
  dispatch(job, now);
  flushResults(job);
  if (!job.lastStatus || now - *job.lastStatus >= kStatusEvery) pushStatus(job);
  refreshQueuedStatuses(now);
  const bool anyBusy = std::ranges::any_of(job.engines, [](const auto& e) { return e->busy; });
  if (job.pending.empty() && job.pendingOut.empty() && !anyBusy) finishActive();
}

void Coordinator::dispatch(Job& job, SteadyTime now) {
  for (const auto& engine : job.engines) {
    if (job.pending.empty()) return;
    if (engine->dead || engine->busy || engine->nextAt > now) continue;
    const Window win = job.pending.front();
    job.pending.pop_front();
    ++job.tries[win.key()];
    engine->busy = true;
    ++engine->count;
    runWindow(job, engine, win);
  }
}

void Coordinator::runWindow(const Job& job, const std::shared_ptr<Engine>& engine, Window win) {
  workers().post([inbox = inbox_, page = engine->page, engine, jobId = job.id, k = job.k, win]() mutable {
    auto reply = page->queryWindow(k, win.x, win.y);
    Completion answer{.jobId = std::move(jobId), .engine = std::move(engine), .win = win};
    if (reply) {
      answer.raw = std::move(*reply);
    } else {
      answer.err = reply.error().message();
    }
    // A full queue drops the answer; its engine then stays busy until the job is aborted.
    (void)inbox->offer(std::move(answer));
  });
}

void Coordinator::onCompletion(Completion c) {
  if (!active_ || c.jobId != active_->id || !c.engine) return;
  Job& job = *active_;
  // The very record: an engine of an earlier job with the same id does not count.
  if (std::ranges::find(job.engines, c.engine) == job.engines.end()) return;
  Engine& engine = *c.engine;
  engine.busy = false;
  const auto jittered = std::chrono::duration_cast<milliseconds>(job.gap * (0.8 + 0.4 * needs_.uniform()));
  engine.nextAt = steadyNow() + std::max(jittered, kMinGap);

  if (auto reason = windowFailure(c.err, c.raw)) {
    windowFailed(job, engine, c.win, *reason);
    return;
  }
  engine.fails = 0;
  ++job.done;
  job.pendingOut.emplace_back(trimSpace(c.raw));
}

void Coordinator::windowFailed(Job& job, Engine& engine, const Window& win, const std::string& reason) {
  if (++engine.fails >= kEngineFailLimit && !engine.dead) {
    engine.dead = true;
    logf("[战区搜索] 引擎 {} 连续失败 {} 次，本作业不再使用（最后一次：{}）", engine.label, engine.fails, reason);
  }
  const int tries = job.tries[win.key()];
  if (tries >= kMaxTries) {
    ++job.fails;
    job.pendingOut.push_back(givenUpResult(job.k, win, reason));
    return;
  }
  job.pending.push_back(win);
  logf("[战区搜索] 窗口 {}({},{}) 第 {} 次失败：{}（重试）", job.k, win.x, win.y, tries, reason);
}

void Coordinator::flushResults(Job& job) {
  if (job.pendingOut.empty()) return;
  const size_t n = std::min(kResultBatch, job.pendingOut.size());
  std::string batch = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i) batch += ',';
    batch += job.pendingOut[i];
  }
  batch += ']';
  auto page = needs_.pages->page(job.requester);
  if (!page) return;
  auto reply = page->appendResults(batch);
  if (!reply || !startsWith(*reply, "0:")) return;  // offered again at the next tick
  job.pendingOut.erase(job.pendingOut.begin(), job.pendingOut.begin() + static_cast<std::ptrdiff_t>(n));
  job.lastPushOK = steadyNow();
}

void Coordinator::refreshQueuedStatuses(SteadyTime now) {
  for (size_t i = 0; i < queued_.size(); ++i) {
    Job& job = *queued_[i];
    if (job.lastStatus && now - *job.lastStatus < kQueuedStatusEvery) continue;
    job.lastStatus = now;
    (void)pushStatusRaw(job.requester, Status{.id = job.id,
                                              .phase = "queued",
                                              .total = job.total,
                                              .why = queueBusyWhy(i + 1),
                                              .at = unixNow()});
  }
}

void Coordinator::abortJob(Job& job, const std::string& why) {
  if (&job != active_.get()) return;
  job.phase = "aborted";
  job.why = why;
  flushResults(job);
  pushStatus(job);
  logf("[战区搜索] 作业 {} 中止：{}（完成 {}/{}，失败 {}）", job.id, why, job.processed(), job.total, job.fails);
  active_.reset();
}

void Coordinator::finishActive() {
  Job& job = *active_;
  job.phase = "done";
  job.why.clear();
  pushStatus(job);
  const double seconds = std::chrono::duration<double>(steadyNow() - job.startedAt).count();
  logf("[战区搜索] 作业 {} 完成：{}/{} 窗口 · 失败 {} · 引擎 {} 个 · 用时 {:.1f}s", job.id, job.processed(), job.total,
       job.fails, job.engines.size(), seconds);
  active_.reset();
}

}  // namespace vn::warzone
