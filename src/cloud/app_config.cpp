#include "cloud/app_config.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

#include "base/strict_fields.h"
#include "base/log.h"
#include "base/strings.h"
#include "cloud/signin_files.h"

namespace vn::cloud {
namespace {

using nlohmann::ordered_json;

std::mutex& writerOf(const std::string& dir) {
  static std::mutex mapMu;
  static std::map<std::string, std::unique_ptr<std::mutex>> writers;
  std::lock_guard lk(mapMu);
  auto& m = writers[dir];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

}  // namespace

Result<AppConfig> decodeAppFile(const nlohmann::json& j) {
  jsonread::StrictFields f(j);
  AppConfig c{f.text("server_url"), f.text("browser"), f.flag("app_mode")};
  if (auto ok = f.check(); !ok) return fail(ok.error());
  return c;
}

Result<AppConfig> ReadApp(const std::string& desktopDir) {
  auto j = SignInFiles(desktopDir).readPlain(kAppFile);
  if (!j) return fail(j.error());
  if (!*j) return AppConfig{};
  return decodeAppFile(**j);
}

AppConfig LoadApp(const std::string& desktopDir) { return ReadApp(desktopDir).value_or(AppConfig{}); }

Result<void> SaveApp(const std::string& desktopDir, const AppConfig& c) {
  ordered_json j;
  j["server_url"] = c.ServerURL;
  if (!c.Browser.empty()) j["browser"] = c.Browser;
  if (c.AppMode) j["app_mode"] = *c.AppMode;
  return SignInFiles(desktopDir).writePlain(kAppFile, j);
}

Result<void> UpdateApp(const std::string& desktopDir, const std::function<void(AppConfig&)>& change) {
  std::lock_guard lk(writerOf(desktopDir));
  AppConfig c = LoadApp(desktopDir);
  change(c);
  return SaveApp(desktopDir, c);
}

std::string BrowserChoice(const std::string& desktopDir) {
  return toLowerAscii(trimSpace(LoadApp(desktopDir).Browser));
}

Result<void> SetBrowserChoice(const std::string& desktopDir, const std::string& kind) {
  const std::string stored = toLowerAscii(trimSpace(kind));
  if (auto r = UpdateApp(desktopDir, [&](AppConfig& c) { c.Browser = stored; }); !r) {
    return failWrap("保存浏览器设置失败", r.error());
  }
  logf("[授权] 浏览器设置已改为 {}（空 = 自动）", quote(stored));
  return {};
}

bool AppMode(const std::string& desktopDir) { return LoadApp(desktopDir).AppMode.value_or(true); }

Result<void> SetAppMode(const std::string& desktopDir, bool on) {
  if (auto r = UpdateApp(desktopDir, [&](AppConfig& c) { c.AppMode = on; }); !r) {
    return failWrap("保存窗口模式设置失败", r.error());
  }
  logf("[授权] 无地址栏窗口（App 模式）已{}", on ? "开启" : "关闭");
  return {};
}

}  // namespace vn::cloud
