#pragma once
// The page's operations for the program's own update (CheckUpdate, DownloadUpdate,
// InstallUpdate) and the "vn:update-progress" event. They work without the session service
// too, so that a program that cannot open its data can still be updated.
#include <functional>
#include <memory>
#include <string>

#include "app/operation_table.h"
#include "desktop/desktop.h"
#include "selfupdate/self_updater.h"

namespace vn::app {

struct UpdateNeeds {
  std::string dataDir;
  std::string programVersion;
  // The components when they exist (null before start-up or after a failed one).
  std::function<std::shared_ptr<desktop::Desktop>()> desktop;
};

// The updater of the program: installers as desktop::installerPlatform() makes them, the
// signing key that ships beside the program, the version endpoint on the cloud server.
std::shared_ptr<selfupdate::SelfUpdater> makeSelfUpdater(const UpdateNeeds& needs);

// sendEvent sends an event to the page (dropped when there is no shell yet); quit ends the program
// as the user's "退出程序" does.
void bindUpdateOperations(OperationTable& ops, std::shared_ptr<selfupdate::SelfUpdater> updater,
                          std::function<void(const std::string& name, const Json& payload)> sendEvent,
                          std::function<void()> quit);

}  // namespace vn::app
