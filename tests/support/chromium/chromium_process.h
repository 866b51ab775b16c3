#pragma once
// A Chromium started for one test: fresh temporary profile, remote debugging on a port the
// browser picks itself (read back from its DevToolsActivePort file, so parallel tests never
// race for a port). The browser and all its helper processes die with this object, and with
// the test process if that dies first.
//
// The browser is bound to the thread that launches it (it gets SIGKILL when that thread
// ends), so launch from the test's main thread or another thread that outlives the browser.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace vn::testsupport {

struct ChromiumOptions {
  // Full browser without a window (--headless=new); false needs a display (xvfb-run).
  bool headless = true;
  // Appended after the standard test switches.
  std::vector<std::string> extraArgs;
  std::string startURL = "about:blank";
  std::chrono::milliseconds startTimeout = std::chrono::seconds(30);
  // $VN_TEST_CHROMIUM overrides the default.
  std::string executable = "/usr/bin/chromium";
};

class ChromiumProcess {
 public:
  // Starts the browser and waits until its debugging port is known.
  static Result<std::unique_ptr<ChromiumProcess>> launch(const ChromiumOptions& options = {});

  // Kills the browser's whole process tree, reaps it and removes the profile.
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& profileDir() const { return profileDir_; }
  // ws://127.0.0.1:<port>/devtools/browser/<id>, the browser-wide DevTools endpoint.
  const std::string& browserWebSocketURL() const { return browserURL_; }
  // The browser's stdout and stderr so far (for failure messages).
  std::string output() const;

  // Kills the process tree now (idempotent).
  void kill();

 private:
  ChromiumProcess() = default;

  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path profileDir_;
  std::filesystem::path logFile_;
  std::string browserURL_;
};

}  // namespace vn::testsupport
