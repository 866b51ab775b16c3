#pragma once
// Publishes the desktop environment (window.__VN_DESKTOP: sign-in, cloud server, intel
// gateway address and key) into every account's game page: registered for each new document
// while a page is prepared (a start, an adopted capture window), evaluated at once in an
// adopted window that already shows the game, and re-published into the loaded documents of
// every starting or online account whenever the sign-in changes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "accounts/task_logs.h"
#include "base/clock.h"
#include "base/error.h"
#include "pagebridge/page_scripts.h"
#include "sessions/listener.h"
#include "sessions/page_lookup.h"

namespace vn::cdp {
class Client;
}

namespace vn::pagebridge {

class DesktopEnvironment final : public sessions::SessionListener {
 public:
  struct SignIn {
    std::string user;    // empty when signed out
    std::string server;  // the cloud server's address
  };
  struct Gateway {
    std::string address;  // empty when the gateway is not listening
    std::string key;
  };
  struct Needs {
    std::shared_ptr<const sessions::PageLookup> pages;
    std::shared_ptr<accounts::TaskLogs> logs;
    std::function<SignIn()> signIn;
    std::function<Gateway()> gateway;
    std::shared_ptr<TimeSource> clock = vn::clock();
  };

  explicit DesktopEnvironment(Needs needs) : needs_(std::move(needs)) {}

  // The values of this moment, with a seq higher than that of every environment built before.
  DesktopEnv current() const;
  std::string desktopEnvScript() const { return pagebridge::desktopEnvScript(current()); }
  // Registers the environment of this moment for every later document of the page.
  Result<void> injectDesktopEnv(cdp::Client& client) const;
  // Evaluates one and the same environment in the loaded document of every starting or online
  // account, one page after another on a task of its own; returns at once. Failures are
  // ignored: a page that cannot take it now gets it again at its next start.
  void PushDesktopEnv() const;

  // sessions::SessionListener
  void preparePage(const std::string& id, cdp::Client& client, sessions::PageSetup setup) override;
  void captureAdopted(const std::string& id) override;

 private:
  const Needs needs_;
  mutable std::atomic<int64_t> lastSeq_{0};
};

}  // namespace vn::pagebridge
