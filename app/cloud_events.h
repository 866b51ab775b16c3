#pragma once
// What the cloud parts tell the page, and their start and end with the program: the sign-in
// status as "vn:signin-changed" and, to the running game pages, as their desktop environment
// (a sign-in also asks for an account sync), a local account
// list changed by a sync as "vn:accounts-changed"; at start the sign-in session's loop and, on
// a task of its own, a sign-in refresh, the injection package updater and a first sync (a
// sign-in also asks the updater for an extra check).
#include <functional>
#include <string>

#include "app/operation_table.h"
#include "desktop/desktop.h"

namespace vn::app {

using EmitEvent = std::function<void(const std::string& name, const Json& payload)>;

void startCloud(const std::shared_ptr<desktop::Desktop>& svc, EmitEvent emit);
// Stops the package updater, closes the intel gateway's server and stops the sign-in session's loop.
void stopCloud(desktop::Desktop& svc);

}  // namespace vn::app
