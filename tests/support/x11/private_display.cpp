#include "support/x11/private_display.h"


#include <chrono>
#include <thread>

#include "base/strings.h"

namespace vn::x11 {

Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start(const std::string& screen) {
  platform::SpawnRequest req;
  req.executable = "Xvfb";
  // -displayfd: the server picks a free display number and prints it once it accepts clients.
  // -noreset: a server resets when its last client leaves and refuses connections meanwhile;
  // tests open and close short connections while a browser is still connecting.
  req.args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  req.captureStdout = true;
  req.captureStderr = true;
  req.dieWithProgram = true;
  auto server = platform::Process::start(req);
  if (!server) return failWrap("启动 Xvfb 失败", server.error());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string number;
  while (std::chrono::steady_clock::now() < deadline && !(*server)->exited()) {
    std::string out = (*server)->stdoutText();
    if (out.find('\n') != std::string::npos) {
      number = trimSpace(out);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (number.empty()) {
    (*server)->killTree();
    (*server)->wait();
    return failf("Xvfb 没有就绪: {}", (*server)->stderrText());
  }
  return std::unique_ptr<PrivateDisplay>(new PrivateDisplay(*server, ":" + number));
}

PrivateDisplay::~PrivateDisplay() {
  server_->killTree();
  server_->wait();
}

}  // namespace vn::x11
