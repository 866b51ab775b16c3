#pragma once
// What the sessions component announces about running accounts. Components that act on a
// running account's browser or page (window identity, profile refresh, the page bridge, the
// health journal, profile installs) listen here instead of being called by name.
#include <chrono>
#include <memory>
#include <string>

#include "sessions/account_runner.h"
#include "sessions/close_kind.h"

namespace vn::cdp {
class Client;
}
namespace vn::chrome {
class Instance;
}

namespace vn::sessions {

// Why an account's page is being set up.
enum class PageSetup {
  Start,     // a start, before the game loads
  Adoption,  // an adopted capture window, while the game runs
};

class SessionListener {
 public:
  virtual ~SessionListener() = default;

  // A start was accepted and registered (not a repeated start of a running account). Called
  // on the caller's thread; keep it short.
  virtual void startRequested(const std::string& /*id*/, StartOrigin /*origin*/) {}
  // A start was refused before it was registered, for a reason that is not the account's
  // absence (the injection assets failed their check). Called on the caller's thread.
  virtual void startRefused(const std::string& /*id*/, StartOrigin /*origin*/, const std::string& /*reason*/) {}
  // The same start, with how its browser opens (a start "by settings" already resolved):
  // right after startRequested, on the same thread.
  virtual void startAccepted(const std::string& /*id*/, StartOrigin /*origin*/, bool /*headless*/) {}
  // A start launched a browser with a window (not headless). Called on a task of its own.
  virtual void windowBrowserLaunched(const std::string& /*id*/, const std::shared_ptr<chrome::Instance>&) {}
  // The account's page is being set up, before the game loads (a start) or while it runs (an
  // adopted capture window): scripts registered now run in every later document. Called on
  // the start's own task; the start waits for it.
  virtual void preparePage(const std::string& /*id*/, cdp::Client&, PageSetup) {}
  // The account is online (a start reached the game, or a capture window was adopted). Called
  // on a task of its own.
  virtual void cameOnline(const std::string& /*id*/, const std::shared_ptr<cdp::Client>&) {}
  // The system closed an instance by itself (kick-out, lost link, login time-out). The name is
  // the account's name, else its uid, else the id.
  virtual void closedBySystem(const std::string& /*id*/, const std::string& /*name*/, const std::string& /*reason*/) {}
  // A starting or online instance ended, whoever ended it: the system (as above), a failed
  // start, a browser that went away, the user, the program's exit. Called on the thread that
  // decided the close, before the browser is stopped; keep it short.
  virtual void sessionClosed(const std::string& /*id*/, CloseKind /*kind*/, const std::string& /*reason*/) {}
  // A re-login timer was armed: the account starts again at `at` unless something voids it.
  virtual void reloginArmed(const std::string& /*id*/, std::chrono::system_clock::time_point /*at*/,
                            const std::string& /*why*/) {}
  // A re-login timer fired and is about to start the account.
  virtual void reloginFired(const std::string& /*id*/) {}
  // A capture window became the account's running instance.
  virtual void captureAdopted(const std::string& /*id*/) {}
  // A browser of the account was stopped or found gone: its profile is free, or about to be.
  virtual void browserEnded(const std::string& /*id*/) {}
  // The user's stop of one account, running or not (it voids a waiting re-login, which has no
  // close of its own). Before the stop's close, on the caller's thread.
  virtual void stopRequested(const std::string& /*id*/) {}
  // Every account is about to be stopped: the user's "stop all" (UserStop) or the program's
  // exit (ProgramExit). Waiting re-logins are voided without a close of their own.
  virtual void stoppingAll(CloseKind /*why*/) {}
  // Every account was stopped (program exit, "stop all"). Listeners finish what must happen
  // before the program may end; the stop waits for them.
  virtual void allStopped() {}
};

}  // namespace vn::sessions
