#include "bench/soak/controller.h"

#include <signal.h>

namespace vn::bench::soak {

Result<void> Controller::launch() {
  app::e2e::removeInstanceLeftovers(dataDir_);
  auto launched = app::e2e::Desktop::launch(dataDir_, "", env_);
  if (!launched) return fail(launched.error());
  desktop_ = std::move(*launched);
  return {};
}

void Controller::kill() {
  if (!desktop_) return;
  ::kill(desktop_->program().pid(), SIGKILL);
  (void)desktop_->program()->waitFor(std::chrono::seconds(30));
  desktop_.reset();
}

void Controller::close() {
  if (!desktop_) return;
  (void)call("window.vnApp.StopAll()");
  desktop_.reset();  // the process tree goes with it
  app::e2e::removeInstanceLeftovers(dataDir_);
}

Result<nlohmann::json> Controller::call(const std::string& expression) {
  if (!desktop_) return fail("程序未运行");
  auto value = desktop_->page().eval(expression);
  if (!value) return fail(value.error());
  return nlohmann::json::parse(value->dump(), nullptr, false);
}

}  // namespace vn::bench::soak
