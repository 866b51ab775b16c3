#include "app/quit_signals.h"

namespace vn::app {

// A Windows program with a window gets no SIGTERM, SIGINT or SIGHUP: the end of the desktop
// session reaches it as window messages, which Qt turns into the application quitting.
struct QuitSignals::Impl {};

QuitSignals::QuitSignals(std::function<void(const std::string& signalName)>) : impl_(std::make_unique<Impl>()) {}

QuitSignals::~QuitSignals() = default;

}  // namespace vn::app
