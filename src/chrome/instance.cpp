/*
 * Holds a launched browser's fixed facts beside an owner id that can change, which is why only the
 * id is guarded by the mutex.
 */
#include "chrome/instance.h"

#include "chrome/port_probe.h"

namespace vn::chrome {

// Members initialise in declaration order, so PID is read from process before cmd takes it over.
Instance::Instance(std::string accountID, std::string kind, std::string profileDir, int port,
                   std::shared_ptr<platform::Process> process, std::chrono::system_clock::time_point startedAt)
    : Kind(std::move(kind)),
      ProfileDir(std::move(profileDir)),
      Port(port),
      PID(process ? process->pid() : 0),
      cmd(std::move(process)),
      StartedAt(startedAt),
      accountID_(std::move(accountID)) {}

std::string Instance::AccountID() const {
  std::lock_guard lk(mu_);
  return accountID_;
}

void Instance::setAccountID(std::string id) {
  std::lock_guard lk(mu_);
  accountID_ = std::move(id);
}

// The port is probed last, only while the process still runs.
bool Instance::IsAlive() const { return cmd && !cmd->exited() && !loopbackPortFree(Port); }

Result<void> Instance::Kill() const {
  if (!cmd) return {};
  cmd->killTree();
  cmd->closeJob();
  return cmd->terminate();
}

}  // namespace vn::chrome
