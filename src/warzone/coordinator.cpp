#include "warzone/coordinator.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <unordered_set>
#include <utility>

#include "base/last_catch.h"
#include "base/log.h"
#include "base/random.h"
#include "base/strings.h"
#include "platform/thread_name.h"
#include "warzone/answers.h"

namespace vn::warzone {

namespace {

// Drawn from on the coordinator's task only.
std::function<double()> seededUniform() {
  auto engine = std::make_shared<std::mt19937_64>(randomUint64());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string queueBusyWhy(size_t ahead) { return fmt::format("引擎池正忙（前面 {} 个）", ahead); }

Coordinator::Needs Coordinator::withDefaults(Needs needs) {
  if (!needs.uniform) needs.uniform = seededUniform();
  return needs;
}

// The tick timer's state: its callbacks hold it, so stop() can end them without the
// coordinator having to outlive a callback that is on its way.
struct Coordinator::Ticker {
  std::mutex mu;
  std::condition_variable idle;
  bool running = false;
  int inside = 0;  // callbacks past the running check
  Timer timer;
  SteadyTime next{};
};

Coordinator::Coordinator(Needs needs)
    : needs_(withDefaults(std::move(needs))), ticker_(std::make_shared<Ticker>()) {}

Coordinator::~Coordinator() { stop(); }

void Coordinator::start() {
  std::lock_guard lk(ticker_->mu);
  if (ticker_->running) return;
  ticker_->running = true;
  ticker_->next = steadyNow();
  armTimer();
}

void Coordinator::armTimer() {
  const auto now = steadyNow();
  do ticker_->next += kTickPeriod;
  while (ticker_->next <= now);
  ticker_->timer = needs_.clock->after(ticker_->next - now, [ticker = ticker_, self = this] {
    {
      std::lock_guard lk(ticker->mu);
      if (!ticker->running) return;
      ++ticker->inside;
      self->armTimer();
    }
    self->onTimer();
    std::lock_guard lk(ticker->mu);
    --ticker->inside;
    ticker->idle.notify_all();
  });
}

void Coordinator::stop() {
  {
    std::unique_lock lk(ticker_->mu);
    ticker_->running = false;
    (void)ticker_->timer.cancel();
    ticker_->idle.wait(lk, [&] { return ticker_->inside == 0; });
  }
  inbox_->close();
  std::thread loop;
  {
    std::lock_guard lk(loopMu_);
    loop = std::move(loop_);
  }
  if (loop.joinable()) loop.join();
}

void Coordinator::onTimer() {
  {
    std::lock_guard lk(loopMu_);
    // At rest only every fourth tick has work (the collection); the others are counted here
    // rather than given a thread.
    if (!loopRunning_ && !busy_.load() && tickN_.load() % 4 != 3) {
      ++tickN_;
      return;
    }
  }
  if (inbox_->tickDue()) wakeLoop();
}

void Coordinator::wakeLoop() {
  std::lock_guard lk(loopMu_);
  if (loopRunning_) return;
  if (loop_.joinable()) loop_.join();  // an earlier run that has ended
  loopRunning_ = true;
  loop_ = std::thread([this] { loop(); });
}

void Coordinator::loop() {
  // The page workers are made from this thread and share its name.
  platform::nameThisThread("vn-warzone");
  for (;;) {
    auto item = inbox_->tryTake();
    if (!item) {
      if (atRest()) {
        // Whoever marks a tick due after this looks at loopRunning_ and starts a new run.
        std::lock_guard lk(loopMu_);
        if (inbox_->pending()) continue;
        loopRunning_ = false;
        return;
      }
      item = inbox_->wait();
      if (!item) break;  // closed
    }
    guarded("战区搜索", [&] {
      if (auto* answer = std::get_if<Completion>(&*item)) {
        onCompletion(std::move(*answer));
      } else {
        tick();
      }
    });
    busy_.store(!atRest());
  }
  std::lock_guard lk(loopMu_);
  loopRunning_ = false;
}

size_t Coordinator::threads() const {
  size_t n = workers_->threads();
  std::lock_guard lk(loopMu_);
  return n + (loopRunning_ ? 1 : 0);
}

size_t Coordinator::takeInCompletions() {
  auto answers = inbox_->takeCompletions();
  for (auto& c : answers) onCompletion(std::move(c));
  return answers.size();
}

void Coordinator::tick() {
  if (tickN_++ % 4 == 3) drainRequests();
  if (!active_) startQueued();
  if (!active_) return;
  pumpActive();
}

// ---- Collecting requests ----

// One collection: a reading per page, handed on in the order they arrive. Readings belong to
// the coordinator's task once taken.
struct Coordinator::OutboxRound {
  std::vector<Target> targets;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::pair<size_t, Result<std::vector<Request>>>> results;  // in arrival order
  size_t taken = 0;
};

void Coordinator::drainRequests() {
  // The requests a late page gave up are out of its outbox: they are handled now, and no new
  // collection starts while a page of the earlier one is still being read.
  if (lateRound_) {
    if (!takeReadings(*lateRound_, std::chrono::steady_clock::now())) return;
    lateRound_.reset();
  }
  auto round = std::make_shared<OutboxRound>();
  round->targets = needs_.pages->targets();
  if (round->targets.empty()) return;
  for (size_t i = 0; i < round->targets.size(); ++i) {
    workers().post([round, page = round->targets[i].page, i] {
      auto reply = page->takeOutbox();
      Result<std::vector<Request>> requests = reply ? decodeRequests(*reply) : fail(reply.error());
      {
        std::lock_guard lk(round->mu);
        round->results.emplace_back(i, std::move(requests));
      }
      round->arrived.notify_one();
    });
  }
  if (!takeReadings(*round, std::chrono::steady_clock::now() + needs_.outboxWaitLimit)) lateRound_ = std::move(round);
}

bool Coordinator::takeReadings(OutboxRound& round, std::chrono::steady_clock::time_point giveUpAt) {
  while (round.taken < round.targets.size()) {
    std::unique_lock lk(round.mu);
    if (!round.arrived.wait_until(lk, giveUpAt, [&] { return round.results.size() > round.taken; })) return false;
    auto [index, requests] = std::move(round.results[round.taken++]);
    lk.unlock();
    if (!requests) continue;  // unreadable outbox: skipped without a message
    for (auto& req : *requests) handleReq(round.targets[index], std::move(req));
  }
  return true;
}

void Coordinator::handleReq(const Target& target, Request req) {
  const std::string id(trimSpace(req.id));
  if (req.action == "__err") {
    logf("[战区搜索] {} 发件箱异常：{}", target.label, req.why);
    return;
  }
  if (id.empty()) return;
  if (req.action == "stop") {
    stopJob(target.id, id, "发起页停止");
    return;
  }
  if (req.action != "start") return;

  dropJobsFrom(target.id);
  std::vector<Window> accepted;
  std::unordered_set<std::string> keys;
  for (const auto& w : req.windows) {
    if (accepted.size() >= kMaxWindows) break;
    if (w.x < 0 || w.x > kMaxCoordinate || w.y < 0 || w.y > kMaxCoordinate) continue;
    if (!keys.insert(w.key()).second) continue;
    accepted.push_back(w);
  }
  if (accepted.empty()) {
    pushStatusRaw(target.id, Status{.id = id, .phase = "rejected", .why = "没有有效窗口", .at = unixNow()});
    return;
  }
  for (size_t i = accepted.size(); i > 1; --i) {
    const auto j = std::min(i - 1, static_cast<size_t>(needs_.uniform() * static_cast<double>(i)));
    std::swap(accepted[i - 1], accepted[j]);
  }

  auto job = std::make_unique<Job>();
  job->id = id;
  job->requester = target.id;
  job->reqLabel = target.label;
  job->k = req.k;
  job->gap = std::chrono::milliseconds(std::clamp<int64_t>(req.gapMs, kMinGap.count(), kMaxGap.count()));
  job->pending.assign(accepted.begin(), accepted.end());
  job->total = static_cast<int>(accepted.size());
  job->phase = "queued";
  if (queued_.size() < kMaxQueued) {
    job->why = active_ ? queueBusyWhy(queued_.size() + 1) : "";
    Job& kept = *queued_.emplace_back(std::move(job));
    pushStatus(kept);
    logf("[战区搜索] 收到作业 {}：{} · 目标区 {} · {} 窗口 · 间隔 {}ms", kept.id, kept.reqLabel, kept.k, kept.total,
         kept.gap.count());
    return;
  }
  job->phase = "rejected";
  job->why = fmt::format("排队已满（同时最多 {} 个）", kMaxQueued);
  pushStatus(*job);
  logf("[战区搜索] 作业 {}（{}）被拒：{}", job->id, job->reqLabel, job->why);
}

void Coordinator::stopJob(const std::string& requester, const std::string& id, const std::string& why) {
  if (active_ && active_->requester == requester && active_->id == id) {
    abortJob(*active_, why);
    return;
  }
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if ((*it)->requester == requester && (*it)->id == id) {
      logf("[战区搜索] 作业 {}（{}）已从队列移除：{}", (*it)->id, (*it)->reqLabel, why);
      queued_.erase(it);
      return;
    }
  }
}

void Coordinator::dropJobsFrom(const std::string& requester) {
  if (active_ && active_->requester == requester) abortJob(*active_, "发起页发起了新作业");
  std::erase_if(queued_, [&](const std::unique_ptr<Job>& job) {
    if (job->requester != requester) return false;
    logf("[战区搜索] 旧排队作业 {}（{}）被新作业顶掉", job->id, job->reqLabel);
    return true;
  });
}

// ---- Starting jobs ----

void Coordinator::startQueued() {
  while (!active_ && !queued_.empty()) {
    auto job = std::move(queued_.front());
    queued_.pop_front();
    if (needs_.pages->page(job->requester)) {
      startJob(std::move(job));
    } else {
      logf("[战区搜索] 作业 {}（{}）作废：发起账号不在线", job->id, job->reqLabel);
    }
  }
}

void Coordinator::startJob(std::unique_ptr<Job> job) {
  job->phase = "starting";
  job->why = "正在分配引擎…";
  pushStatus(*job);
  auto engines = selectEngines(*job);
  if (engines.empty()) {
    job->phase = "no-engines";
    job->why = "在线账号里没有可用的搜索节点（需勾选「作为公共搜索节点」、且本号服务器列表含目标区）";
    pushStatus(*job);
    logf("[战区搜索] 作业 {}（{}）没有可用引擎 → 页面回退本机扫描", job->id, job->reqLabel);
    return;
  }
  const auto now = steadyNow();
  job->engines = std::move(engines);
  job->phase = "running";
  job->why.clear();
  job->startedAt = now;
  using std::chrono::milliseconds;
  const milliseconds estimate =
      job->gap * job->total / static_cast<int64_t>(job->engines.size()) + std::chrono::seconds(180);
  job->deadline = now + std::clamp<milliseconds>(estimate, std::chrono::seconds(360), std::chrono::seconds(1800));
  job->lastStatus.reset();
  job->lastPushOK = now;
  active_ = std::move(job);
  pushStatus(*active_);
  logf("[战区搜索] 作业 {} 开始：{} · 目标区 {} · {} 窗口 · 引擎 {} 个（{}）", active_->id, active_->reqLabel, active_->k,
       active_->total, active_->engines.size(), joined(active_->names(), "、"));
}

std::vector<std::shared_ptr<Engine>> Coordinator::selectEngines(const Job& job) {
  std::vector<std::shared_ptr<Engine>> chosen;
  for (auto& target : needs_.pages->targets()) {
    if (chosen.size() >= kMaxEngines) break;
    if (!target.engine) continue;
    const ScanProbe probe = readScanProbe(target.page->canScan(job.k));
    if (!probe.ok) {
      logf("[战区搜索] 引擎 {} 跳过：{}", target.label, probe.why);
      continue;
    }
    if (probe.busy) {
      logf("[战区搜索] 引擎 {} 跳过：本号正在扫描", target.label);
      continue;
    }
    auto engine = std::make_shared<Engine>();
    engine->id = target.id;
    engine->label = target.label;
    engine->page = target.page;
    engine->nextAt = steadyNow();
    chosen.push_back(std::move(engine));
  }
  return chosen;
}

// ---- Statuses ----

Status Coordinator::statusOf(const Job& job) const {
  return Status{.id = job.id,
                .phase = job.phase,
                .done = job.processed(),
                .total = job.total,
                .engines = static_cast<int>(job.engines.size()),
                .names = job.names(),
                .why = job.why,
                .at = unixNow()};
}

void Coordinator::pushStatus(Job& job) {
  job.lastStatus = steadyNow();
  if (pushStatusRaw(job.requester, statusOf(job))) job.lastPushOK = steadyNow();
}

bool Coordinator::pushStatusRaw(const std::string& requester, const Status& status) {
  auto page = needs_.pages->page(requester);
  if (!page) return false;
  auto reply = page->writeStatus(status.toJson());
  return reply && startsWith(*reply, "0");
}

}  // namespace vn::warzone
