#pragma once
// One browser launched by the Manager for one account (or capture window).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "platform/process.h"

namespace vn::chrome {

class Instance {
 public:
  Instance(std::string accountID, std::string kind, std::string profileDir, int port,
           std::shared_ptr<platform::Process> cmd, std::chrono::system_clock::time_point startedAt);

  // The id that owns the browser; changes when a capture window is adopted by an account.
  std::string AccountID() const;

  const std::string Kind;        // browser kind at launch time
  const std::string ProfileDir;  // profile directory name (one path element)
  const int Port;                // remote-debugging port, as the browser reported it
  const int PID;
  const std::shared_ptr<platform::Process> cmd;
  const std::chrono::system_clock::time_point StartedAt;

  // Alive while the browser runs and its debugging port is taken. A browser whose last window
  // the user closed may linger for a moment after letting go of its port, but it is gone for
  // us; and the port of a browser that has ended may already serve another program.
  bool IsAlive() const;
  // Ends the browser and all its child processes.
  Result<void> Kill() const;

 private:
  friend class Manager;
  void setAccountID(std::string id);

  mutable std::mutex mu_;
  std::string accountID_;
};

}  // namespace vn::chrome
