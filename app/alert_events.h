#pragma once
// Trouble in the background as the user gets it (the policy is in src/alerts/): a "vn:toast"
// to the page and, while the main window is off the screen, a message from the
// notification-area icon.
#include <functional>
#include <memory>

#include "app/shell.h"
#include "desktop/desktop.h"
#include "sessions/listener.h"

namespace vn::app {

struct AlertOutlets {
  std::function<std::shared_ptr<Shell>()> shell;
  // The main window is hidden in the notification area or minimised by the program.
  std::function<bool()> windowHidden;
};

// Listens to the running accounts; alerts come for as long as the returned listener is kept
// (the sessions hold it weakly).
std::shared_ptr<sessions::SessionListener> startAlerts(const std::shared_ptr<desktop::Desktop>& svc,
                                                       AlertOutlets outlets);

}  // namespace vn::app
