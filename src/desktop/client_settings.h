#pragma once
// The client-wide settings in app.json as the browser manager uses them: the browser choice
// and the window mode, applied at start-up and changed by the user for browsers started later.
#include <nlohmann/json.hpp>

#include <string>

#include "base/error.h"

namespace vn::chrome {
class Manager;
}

namespace vn::desktop {

class ClientSettings {
 public:
  // desktopDir: the folder "desktop" of the data directory, where app.json lives.
  ClientSettings(std::string desktopDir, chrome::Manager& browsers);

  // The stored browser choice (when that browser is missing: automatic choice, logged) and
  // the window mode, handed to the browser manager.
  void applyAtStart();

  // {browser, browserKind, browserPath, chromePath, edgePath, appMode}.
  nlohmann::ordered_json Get() const;
  // "chrome", "edge" or empty (automatic): switches the manager, then stores the choice. The
  // automatic choice is stored even when no browser is installed.
  Result<void> SetBrowser(const std::string& kind);
  // Stores the mode, then hands it to the manager.
  Result<void> SetAppMode(bool on);

 private:
  const std::string desktopDir_;
  chrome::Manager& browsers_;
};

}  // namespace vn::desktop
