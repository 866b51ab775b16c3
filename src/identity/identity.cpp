#include "identity/identity.h"

#include "base/task.h"
#include "chrome/instance.h"
#include "identity/avatar_download.h"
#include "identity/window_identity.h"

namespace vn::identity {

namespace {

constexpr auto kWindowSearch = std::chrono::seconds(120);
constexpr auto kRetryInterval = std::chrono::milliseconds(500);
constexpr std::string_view kLogTag = "窗口";

}  // namespace

// The defaults are filled in before the move into the const needs_. needs_ is declared ahead of
// icons_ and so is initialised first; icons_ relies on that to receive the final download.
WindowIdentity::WindowIdentity(Needs needs)
    : needs_([&] {
        if (!needs.download) needs.download = downloadAvatar;
        if (!needs.apply) needs.apply = ApplyWindowIdentity;
        if (!needs.clock) needs.clock = vn::clock();
        return std::move(needs);
      }()),
      icons_(needs_.dataDir, needs_.download) {}

void WindowIdentity::windowBrowserLaunched(const std::string& id, const std::shared_ptr<chrome::Instance>& instance) {
  const int pid = instance ? instance->PID : 0;
  std::stop_token ended = windowShows(id, true);
  // A stop may have come before this announcement (which arrives on a task of its own): then
  // the launched process is gone, and that ends the search just as well.
  BrowserRuns runs;
  if (instance && instance->cmd) runs = [cmd = instance->cmd] { return !cmd->exited(); };
  // Other listeners hear the launch on this same task: the search must not hold them up.
  runTask("窗口标识", [self = shared_from_this(), id, pid, ended, runs] { self->search(id, pid, ended, runs); });
}

void WindowIdentity::captureAdopted(const std::string& id) { (void)windowShows(id, true); }

void WindowIdentity::sessionClosed(const std::string& id, sessions::CloseKind, const std::string&) { windowGone(id); }

void WindowIdentity::browserEnded(const std::string& id) { windowGone(id); }

void WindowIdentity::allStopped() {
  std::lock_guard lk(mu_);
  for (auto& [id, source] : windowed_) source.request_stop();
  windowed_.clear();
}

void WindowIdentity::reapply(const std::string& accountId) {
  auto ended = windowOf(accountId);
  if (!ended) return;
  runTask("窗口标识", [self = shared_from_this(), accountId, ended = *ended] {
    self->search(accountId, 0, ended, nullptr);
  });
}

void WindowIdentity::applyNow(const std::string& accountId, int pid) {
  search(accountId, pid, windowShows(accountId, false), nullptr);
}

std::stop_token WindowIdentity::windowShows(const std::string& id, bool newWindow) {
  std::lock_guard lk(mu_);
  auto [it, added] = windowed_.try_emplace(id);
  if (!added && newWindow) {
    // A new browser window: whatever looked for an earlier one is over.
    it->second.request_stop();
    it->second = std::stop_source();
  }
  return it->second.get_token();
}

std::optional<std::stop_token> WindowIdentity::windowOf(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = windowed_.find(id);
  if (it == windowed_.end()) return std::nullopt;
  return it->second.get_token();
}

void WindowIdentity::windowGone(const std::string& id, const std::stop_token* of) {
  std::lock_guard lk(mu_);
  auto it = windowed_.find(id);
  if (it == windowed_.end() || (of && it->second.get_token() != *of)) return;
  it->second.request_stop();
  windowed_.erase(it);
}

void WindowIdentity::search(const std::string& accountId, int pid, const std::stop_token& ended,
                            const BrowserRuns& browserRuns) {
  auto account = needs_.accounts->find(accountId);
  if (!account) return;
  auto icon = icons_.accountIcon(*account);
  if (!icon) {
    needs_.logs->log(accountId, kLogTag, "任务栏头像跳过：{}", icon.error());
    return;
  }
  TimeSource& clock = *needs_.clock;
  const auto deadline = clock.steadyNow() + kWindowSearch;
  for (;;) {
    if (ended.stop_requested()) return;  // the stop has said all there is to say
    if (browserRuns && !browserRuns()) {
      needs_.logs->log(accountId, kLogTag, "浏览器已退出，任务栏头像跳过");
      windowGone(accountId, &ended);
      return;
    }
    const int current = pid > 0 ? pid : (needs_.browserPid ? needs_.browserPid(accountId) : 0);
    if (current > 0) {
      auto dressed = needs_.apply(current, icon->appId, icon->icoPath);
      if (!dressed) {
        needs_.logs->log(accountId, kLogTag, "任务栏头像跳过：{}", dressed.error());
        return;
      }
      if (*dressed) {
        needs_.logs->log(accountId, kLogTag, "任务栏头像已应用");
        return;
      }
    }
    if (clock.steadyNow() >= deadline) {
      needs_.logs->log(accountId, kLogTag, "没找到浏览器窗口，任务栏头像跳过");
      return;
    }
    if (!clock.sleepFor(kRetryInterval, ended)) return;
  }
}

}  // namespace vn::identity
