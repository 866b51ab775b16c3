#pragma once
// The client settings file app.json in the folder "desktop" of the data directory: the cloud
// server address (kept by the sign-in session), the browser choice and the window mode. Every
// change reads the whole file, changes one key and writes the whole file back; changes of the
// same file are serialised within the process so none is lost.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace vn::cloud {

struct AppConfig {
  std::string ServerURL;        // server_url, always written
  std::string Browser;          // browser, left out when empty: "chrome", "edge", empty = automatic
  std::optional<bool> AppMode;  // app_mode, left out when unset (unset = on)
};

// The content of app.json; a member of another type is an error ("app_mode 应为 true 或 false").
Result<AppConfig> decodeAppFile(const nlohmann::json& j);
// A missing or empty file gives the defaults; one that cannot be read, is no JSON object or
// holds a member of another type is an error ("server_url 应为文本").
Result<AppConfig> ReadApp(const std::string& desktopDir);
// ReadApp, with the defaults for a damaged file (start-up has kept it aside and told the user).
AppConfig LoadApp(const std::string& desktopDir);
Result<void> SaveApp(const std::string& desktopDir, const AppConfig& config);
// Reads, lets change modify, writes; one change of a file at a time.
Result<void> UpdateApp(const std::string& desktopDir, const std::function<void(AppConfig&)>& change);

// The effective browser choice: trimmed, lower case; empty = automatic.
std::string BrowserChoice(const std::string& desktopDir);
// "保存浏览器设置失败: …"; logs the stored value.
Result<void> SetBrowserChoice(const std::string& desktopDir, const std::string& kind);
// The effective window mode: app_mode when present, else on.
bool AppMode(const std::string& desktopDir);
// "保存窗口模式设置失败: …".
Result<void> SetAppMode(const std::string& desktopDir, bool on);

}  // namespace vn::cloud
