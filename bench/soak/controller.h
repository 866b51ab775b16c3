#pragma once
// The program under test, seen from outside: the real vn-desktop on an X display with its own
// data folder, driven through its page's bridge (window.vnApp) as the page itself does, killed
// with SIGKILL and started again like a user would start it. Plus what /proc tells about it
// and about the account browsers it launched (its own usage: bench/support/process_usage.h).
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop_driver.h"
#include "base/error.h"
#include "bench/support/process_usage.h"

namespace vn::bench::soak {

class Controller {
 public:
  Controller(std::string dataDir, std::vector<std::pair<std::string, std::string>> env)
      : dataDir_(std::move(dataDir)), env_(std::move(env)) {}

  // Starts the program and waits until its page answers.
  Result<void> launch();
  // SIGKILL, as when the machine or the user's task manager ends it; waits until it is gone.
  void kill();
  // Ends it the way the bench leaves: the bridge's StopAll, then the process tree.
  void close();
  bool running() const { return desktop_ != nullptr; }
  pid_t pid() const { return desktop_ ? desktop_->program().pid() : 0; }

  // A bridge call, awaited in the page (e.g. "window.vnApp.ListAccounts()").
  Result<nlohmann::json> call(const std::string& expression);

  const std::string& dataDir() const { return dataDir_; }

 private:
  std::string dataDir_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::unique_ptr<app::e2e::Desktop> desktop_;
};

}  // namespace vn::bench::soak
