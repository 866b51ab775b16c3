/*
 * Runs the dressing of account windows on background tasks. A browser launch and a reapply both
 * lead to applyNow, which looks up the account, obtains its icon and then tries the window,
 * repeatedly if asked to. Searches take their tokens from a shared stop source, through which
 * allStopped ends their waiting.
 */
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
  // Without an instance pid is 0, and applyNow then asks browserPid on each attempt.
  const int pid = instance ? instance->PID : 0;
  // Other listeners hear the launch on this same task: the search must not hold them up.
  runTask("窗口标识", [self = shared_from_this(), id, pid] { self->applyNow(id, pid, Search::UntilTheWindowShows); });
}

void WindowIdentity::reapply(const std::string& accountId) {
  // A running window is there already; a headless or stopped account has none to wait for.
  runTask("窗口标识", [self = shared_from_this(), accountId] { self->applyNow(accountId, 0, Search::OnceIfRunning); });
}

void WindowIdentity::allStopped() {
  std::lock_guard lk(mu_);
  // A stopped source stays stopped, so later searches need a fresh one.
  searches_.request_stop();
  searches_ = std::stop_source();
}

std::stop_token WindowIdentity::currentSearches() {
  std::lock_guard lk(mu_);
  return searches_.get_token();
}

void WindowIdentity::applyNow(const std::string& accountId, int pid, Search search) {
  // Taken before the icon work, which may download: an allStopped meanwhile still ends this search
  // at its first wait.
  const std::stop_token ended = currentSearches();
  auto account = needs_.accounts->find(accountId);
  if (!account) return;
  auto icon = icons_.accountIcon(*account);
  if (!icon) {
    needs_.logs->log(accountId, kLogTag, "任务栏头像跳过：{}", icon.error());
    return;
  }
  TimeSource& clock = *needs_.clock;
  // Counted from here, so time spent on the icon doesn't shorten the search.
  const auto deadline = clock.steadyNow() + kWindowSearch;
  for (;;) {
    const int current = pid > 0 ? pid : (needs_.browserPid ? needs_.browserPid(accountId) : 0);
    if (current > 0 && needs_.apply(current, icon->appId, icon->icoPath)) {
      needs_.logs->log(accountId, kLogTag, "任务栏头像已应用");
      return;
    }
    if (search == Search::OnceIfRunning) return;
    if (clock.steadyNow() >= deadline) {
      needs_.logs->log(accountId, kLogTag, "没找到浏览器窗口，任务栏头像跳过");
      return;
    }
    if (!clock.sleepFor(kRetryInterval, ended)) return;
  }
}

}  // namespace vn::identity
