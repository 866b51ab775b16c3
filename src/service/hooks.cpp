// Points where work that has not been built yet attaches to the running of accounts. Each
// does nothing until its component exists; the callers already call them at the right moment.
#include "service/service.h"

namespace vn::service {

// Gives a visible browser window the account's own taskbar identity and icon.
void Service::applyWindowIdentity(const std::string&, const std::shared_ptr<chrome::Instance>&) {}

// Reads the character's name, server and avatar from the page of an account that came online.
void Service::refreshProfile(const std::string&, const std::shared_ptr<cdp::Client>&, const std::shared_ptr<Runtime>&) {}

// Registers the signed-in desktop session for the page's intel features.
Result<void> Service::injectDesktopEnv(cdp::Client&) { return {}; }

}  // namespace vn::service
