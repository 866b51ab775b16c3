// The browser-gone close: an online account whose browser ended, or whose DevTools connection
// is gone, falls back to "stopped" once, with the cause its browser's exit tells. A crash is
// handed to the re-login timer; a window the user closed is the user's word.
#include "sessions/browser_end.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/task.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "sessions/sessions.h"

namespace vn::sessions {

namespace {

// How long a browser whose connection is gone may take to end before it is given up on. A
// window the user closes drops its page's connection a moment before the process exits.
constexpr std::chrono::seconds kBrowserExitWait{10};

// Records that carry no browser of their own: the connection is all there is to judge by.
constexpr std::string_view kConnectionGoneGuess = "CDP 连接已断开（浏览器窗口被关闭？）";

}  // namespace

std::string browserEndReason(bool headless, const std::optional<platform::ExitStatus>& exit) {
  if (!exit) return std::string(kDevToolsLostReason);
  if (!exit->success()) return std::string(kBrowserCrashedReason);
  return std::string(headless ? kBrowserExitedReason : kWindowClosedReason);
}

void Sessions::watchBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                            const std::shared_ptr<chrome::Instance>& browser) {
  if (!browser) return;
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it == runtimes_.end() || it->second != rt) return;
    rt->browser = browser;
  }
  // Runs on the thread that watches every child: the close goes to a task of its own.
  browser->cmd->whenDone([weak = weak_from_this(), weakRt = std::weak_ptr<Runtime>(rt), id, browser = std::weak_ptr(browser)] {
    auto self = weak.lock();
    auto rt = weakRt.lock();
    auto ended = browser.lock();
    if (!self || !rt || !ended) return;
    runTask("浏览器结束", [self = std::move(self), rt = std::move(rt), ended = std::move(ended), id] {
      self->closeEndedBrowser(id, rt, ended->cmd->wait());
    });
  });
}

void Sessions::reconcile() {
  struct Judged {
    std::string id;
    std::shared_ptr<Runtime> record;
    std::shared_ptr<cdp::Client> client;
    std::shared_ptr<chrome::Instance> browser;
  };
  std::vector<Judged> online;
  {
    std::shared_lock lk(mu_);
    for (const auto& [id, rt] : runtimes_) {
      if (rt->state == InstanceState::Online && !rt->endJudged) online.push_back({id, rt, rt->client, rt->browser});
    }
  }
  if (online.empty()) return;

  // Judged without the lock: asking the manager must not wait for mu_.
  for (auto& j : online) {
    const bool connected = j.client && j.client->Connected();
    if (connected && browsers_.Get(j.id)) continue;
    if (!j.browser) {
      closeGoneRecord(j.id, j.record, std::string(connected ? kWindowClosedReason : kConnectionGoneGuess), std::nullopt);
      continue;
    }
    // The exit watch usually closes the record first; this waits for a browser that has not
    // ended yet, so that a window the user is closing is not taken for a crash.
    {
      std::unique_lock lk(mu_);
      if (j.record->endJudged) continue;
      j.record->endJudged = true;
    }
    runTask("浏览器结束", [self = shared_from_this(), j] {
      self->closeEndedBrowser(j.id, j.record, j.browser->cmd->waitFor(kBrowserExitWait));
    });
  }
}

void Sessions::closeEndedBrowser(const std::string& id, const std::shared_ptr<Runtime>& rt,
                                 const std::optional<platform::ExitStatus>& exit) {
  bool headless = false;
  {
    std::shared_lock lk(mu_);
    headless = rt->headless;
  }
  closeGoneRecord(id, rt, browserEndReason(headless, exit), exit);
}

void Sessions::closeGoneRecord(const std::string& id, const std::shared_ptr<Runtime>& rt, const std::string& reason,
                               const std::optional<platform::ExitStatus>& exit) {
  const auto since = needs_.clock->now();
  std::shared_ptr<cdp::Client> client;
  std::shared_ptr<chrome::Instance> browser;
  bool headless = false;
  {
    std::unique_lock lk(mu_);
    auto it = runtimes_.find(id);
    if (it == runtimes_.end() || it->second != rt || rt->state != InstanceState::Online) return;
    rt->state = InstanceState::Stopped;
    rt->scene.clear();
    rt->err = reason;
    client = rt->client;
    browser = rt->browser;
    headless = rt->headless;
  }
  if (client) (void)client->Close();
  // A browser that outlived its connection is of no use and holds the account's profile.
  if (browser && !exit && browsers_.Get(id) == browser) (void)browsers_.Stop(id);

  const std::string how = exit ? exit->describe() : std::string();
  if (how.empty()) {
    logs_.log(id, "状态", "⚠️ {}，状态回落为未运行", reason);
  } else {
    logs_.log(id, "状态", "⚠️ {}（{}），状态回落为未运行", reason, how);
  }
  const CloseFacts facts{.kind = CloseKind::BrowserGone, .reason = reason, .headless = headless, .browserExit = exit};
  if (browserEndedOnItsOwn(facts)) notifyClosedBySystem(id, reason);
  announceClosed(id, facts);
  announceBrowserEnded(id);
  maybeScheduleRelogin(id, reason, since, headless);
}

}  // namespace vn::sessions
