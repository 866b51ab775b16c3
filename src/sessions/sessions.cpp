#include "sessions/sessions.h"

#include "base/log.h"
#include "base/task.h"
#include "cdp/client.h"
#include "chrome/manager.h"
#include "sessions/link_watch.h"
#include "wsmon/monitor.h"

namespace vn::sessions {

// ---- Construction ----

std::shared_ptr<Sessions> Sessions::Open(Needs needs) {
  // The link watch starts only once make_shared has returned, because shared_from_this() does not
  // work inside a constructor.
  auto sessions = std::make_shared<Sessions>(std::move(needs));
  sessions->startLinkWatch();
  return sessions;
}

// needs_ is declared first and so is initialised first; the references are bound through it, since
// the parameter has been moved from.
Sessions::Sessions(Needs needs)
    : needs_(std::move(needs)), accounts_(*needs_.accounts), logs_(*needs_.logs), browsers_(*needs_.browsers) {}

// Defaulted here because the header only forward-declares LinkWatch, and unique_ptr needs the
// complete type to delete it.
Sessions::~Sessions() = default;

// ---- What runs ----

bool Sessions::running(const std::string& id) const {
  std::shared_lock lk(mu_);
  auto it = runtimes_.find(id);
  return it != runtimes_.end() &&
         (it->second->state == InstanceState::Starting || it->second->state == InstanceState::Online);
}

std::optional<InstanceState> Sessions::stateOf(const std::string& id) const {
  std::shared_lock lk(mu_);
  auto it = runtimes_.find(id);
  if (it == runtimes_.end()) return std::nullopt;
  return it->second->state;
}

std::unordered_map<std::string, InstanceStatus> Sessions::statuses() const {
  const auto armed = armedRelogins();  // before mu_: the two locks are never held together
  std::unordered_map<std::string, InstanceStatus> out;
  {
    std::shared_lock lk(mu_);
    out.reserve(runtimes_.size() + armed.size());
    for (const auto& [id, rt] : runtimes_) out.emplace(id, statusOf(*rt));
  }
  // An account closed by the system often has no record left, but its card still says when
  // it comes back.
  for (const auto& [id, relogin] : armed) {
    InstanceStatus& status = out[id];
    status.reloginAt = relogin.at;
    status.reloginBackoff = relogin.basis == ReloginBasis::DuplicateBackoff;
  }
  return out;
}

PageHandles Sessions::pageOf(const std::string& id) const {
  std::shared_lock lk(mu_);
  auto it = runtimes_.find(id);
  if (it == runtimes_.end()) return {};
  return {it->second->client, it->second->monitor};
}

std::vector<RunningPage> Sessions::runningPages() const {
  std::vector<RunningPage> out;
  std::shared_lock lk(mu_);
  for (const auto& [id, rt] : runtimes_) {
    // A starting account has no client until its sequence has connected, so it is left out until
    // then.
    if ((rt->state == InstanceState::Starting || rt->state == InstanceState::Online) && rt->client) {
      out.push_back({id, rt->headless, rt->client});
    }
  }
  return out;
}

// ---- Adoption ----

std::expected<void, AdoptRefusal> Sessions::adopt(const Adoption& adoption) {
  const std::string& id = adoption.accountID;
  // What other components give every account page, registered while this one runs.
  if (adoption.client) listeners_.each("页面准备", [&](SessionListener& l) { l.preparePage(id, *adoption.client, PageSetup::Adoption); });
  auto rt = std::make_shared<Runtime>();
  rt->state = InstanceState::Online;
  rt->port = adoption.port;
  rt->scene = adoption.scene;
  rt->client = adoption.client;
  rt->monitor = adoption.monitor;
  rt->onlineAt = needs_.clock->now();
  {
    // One hold of the lock: a start of the same account either sees this record or makes
    // the adoption fail.
    std::unique_lock lk(mu_);
    if (auto it = runtimes_.find(id); it != runtimes_.end() &&
        (it->second->state == InstanceState::Starting || it->second->state == InstanceState::Online)) {
      return std::unexpected(AdoptRefusal::AlreadyRunning);
    }
    if (!browsers_.Adopt(adoption.browserID, id)) return std::unexpected(AdoptRefusal::BrowserGone);
    runtimes_[id] = rt;
  }
  watchBrowser(id, rt, browsers_.Get(id));
  watchSession(id, rt, adoption.monitor);
  watchPageFaults(id, rt, adoption.client, adoption.monitor);
  needs_.records->recordLogin(id, needs_.clock->nowUnixMs(), "采集");
  listeners_.each("采集接管", [&](SessionListener& l) { l.captureAdopted(id); });
  announceOnline(id, adoption.client);
  return {};
}

// ---- Accounts' announcements ----

void Sessions::accountRemoving(const account::Account& account) { (void)stop(account.ID); }

void Sessions::settingsSaved(const std::string& id, const accounts::Settings& settings) {
  // Switching the setting off drops a pending re-login; switching it on arms nothing here.
  if (!settings.AutoRelogin) cancelRelogin(id);
}

// ---- Announcements ----

void Sessions::notifyClosedBySystem(const std::string& id, const std::string& reason) {
  auto account = accounts_.find(id);
  // Falls back from Name to UID to id: an empty Name with UID "42" gives "42", and an account that
  // is no longer found gives the id.
  std::string name = !account ? id : !account->Name.empty() ? account->Name : !account->UID.empty() ? account->UID : id;
  listeners_.each("会话关闭", [&](SessionListener& l) { l.closedBySystem(id, name, reason); });
}

void Sessions::announceBrowserEnded(const std::string& id) {
  listeners_.each("浏览器结束", [&](SessionListener& l) { l.browserEnded(id); });
}

void Sessions::announceOnline(const std::string& id, const std::shared_ptr<cdp::Client>& client) {
  noteOnline(id);
  runTask("资料刷新", [self = shared_from_this(), id, client] {
    self->listeners_.each("资料刷新", [&](SessionListener& l) { l.cameOnline(id, client); });
  });
}

uint64_t Sessions::linkTicks() const { return linkWatch_ ? linkWatch_->ticks() : 0; }

}  // namespace vn::sessions
