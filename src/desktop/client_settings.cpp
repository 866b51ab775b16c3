#include "desktop/client_settings.h"

#include "base/log.h"
#include "base/strings.h"
#include "chrome/browser_paths.h"
#include "chrome/manager.h"
#include "cloud/app_config.h"

namespace vn::desktop {

ClientSettings::ClientSettings(std::string desktopDir, chrome::Manager& browsers)
    : desktopDir_(std::move(desktopDir)), browsers_(browsers) {}

void ClientSettings::applyAtStart() {
  if (const std::string kind = cloud::BrowserChoice(desktopDir_); !kind.empty()) {
    if (auto r = browsers_.SetBrowserKind(kind); !r) {
      logf("[浏览器] 设置要求使用 {}，但不可用：{}（回退自动检测: {}）", kind, r.error(), browsers_.BrowserPath());
    }
  }
  browsers_.SetAppMode(cloud::AppMode(desktopDir_));
}

nlohmann::ordered_json ClientSettings::Get() const {
  auto pathOf = [](std::string_view kind) { return chrome::FindBrowserKind(kind).value_or(""); };
  return {{"browser", cloud::BrowserChoice(desktopDir_)},
          {"browserKind", browsers_.BrowserPath().empty() ? "" : browsers_.BrowserKind()},
          {"browserPath", browsers_.BrowserPath()},
          {"chromePath", pathOf("chrome")},
          {"edgePath", pathOf("edge")},
          {"appMode", cloud::AppMode(desktopDir_)}};
}

Result<void> ClientSettings::SetBrowser(const std::string& kind) {
  const std::string k = toLowerAscii(trimSpace(kind));
  if (!k.empty() && k != "chrome" && k != "edge") return failf("未知浏览器类型: {}", k);
  // Automatic choice needs no browser to be there: without one, the starts say so.
  if (auto r = browsers_.SetBrowserKind(k); !r && !k.empty()) return fail(r.error());
  if (auto r = cloud::SetBrowserChoice(desktopDir_, k); !r) return r;
  const char* label = k == "chrome" ? "Chrome" : k == "edge" ? "Edge" : "自动";
  logf("[设置] 浏览器已切换为 {}（{}）；只影响之后启动的账号 / 采集窗口", label, browsers_.BrowserPath());
  return {};
}

Result<void> ClientSettings::SetAppMode(bool on) {
  if (auto r = cloud::SetAppMode(desktopDir_, on); !r) return r;
  browsers_.SetAppMode(on);
  logf("[设置] 无地址栏窗口已{}；只影响之后启动的账号 / 采集窗口", on ? "开启" : "关闭");
  return {};
}

}  // namespace vn::desktop
