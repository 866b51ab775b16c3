#include "desktop/client_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "chrome/browser_paths.h"
#include "chrome/manager.h"
#include "cloud/app_config.h"

namespace vn::desktop {
namespace {

class ClientSettingsTest : public ::testing::Test {
 protected:
  std::string desktopDir() const { return dir / "desktop"; }
  // A missing file reads as empty text.
  std::string appJson() const { return readFile(desktopDir() + "/app.json").value_or(""); }

  testing::ScratchDir dir;
  // Declared before settings, which is built from a reference to it.
  std::shared_ptr<chrome::Manager> browsers = chrome::NewManager(dir.path());
  ClientSettings settings{desktopDir(), *browsers};
};

TEST_F(ClientSettingsTest, FreshDirectoryReportsDefaultsWithoutWritingAFile) {
  auto got = settings.Get();
  EXPECT_EQ(got["browser"], "");
  EXPECT_EQ(got["appMode"], true);
  EXPECT_EQ(got["browserPath"], browsers->BrowserPath());
  EXPECT_FALSE(std::filesystem::exists(desktopDir() + "/app.json"));
}

TEST_F(ClientSettingsTest, ChoicesAreValidatedStoredAndKeepTheOtherKeys) {
  // Stores a server address first, to show that later saves leave it alone.
  ASSERT_TRUE(cloud::SaveApp(desktopDir(), {"http://cloud:1", "", std::nullopt}));
  auto unknown = settings.SetBrowser("firefox");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "未知浏览器类型: firefox");

  ASSERT_TRUE(settings.SetAppMode(false));
  EXPECT_EQ(settings.Get()["appMode"], false);
  if (chrome::FindBrowserKind("chrome")) {
    // Spaces and capitals are removed before the kind is looked up and stored.
    ASSERT_TRUE(settings.SetBrowser("  Chrome "));
    EXPECT_EQ(settings.Get()["browser"], "chrome");
    EXPECT_EQ(browsers->BrowserKind(), "chrome");
    EXPECT_EQ(appJson(), "{\n  \"server_url\": \"http://cloud:1\",\n  \"browser\": \"chrome\",\n  \"app_mode\": false\n}\n");
  }
  if (!chrome::FindBrowserKind("edge")) {
    // A browser that is not installed: the manager's error, and nothing stored.
    const std::string before = appJson();
    EXPECT_FALSE(settings.SetBrowser("edge"));
    EXPECT_EQ(appJson(), before);
  }
  // An empty choice means automatic and drops the key from the file.
  ASSERT_TRUE(settings.SetBrowser(""));
  EXPECT_EQ(appJson().find("browser"), std::string::npos);
  EXPECT_EQ(cloud::LoadApp(desktopDir()).ServerURL, "http://cloud:1");
}

// A machine whose browsers are the given ones: Chrome at a file of the scratch folder, or none.
class ClientSettingsMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("VN_BROWSER_PATH"); }
  std::string desktopDir() const { return dir / "desktop"; }
  std::string appJson() const { return readFile(desktopDir() + "/app.json").value_or(""); }
  std::string fakeChrome() const {
    const std::string path = dir / "chromium";
    std::ofstream(path) << "#!/bin/sh\n";
    return path;
  }

  testing::ScratchDir dir;
};

TEST_F(ClientSettingsMachineTest, AMissingChosenBrowserFallsBackToAutomaticAtStart) {
  struct Case {
    std::string stored;
    bool chromeInstalled;
    std::string reason;
  };
  const Case cases[] = {
      {"edge", true, "未找到 Edge（Windows 11 一般自带，请确认未卸载）"},
      {"chrome", false, "未找到 Chrome，请确认已安装"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string chrome = c.chromeInstalled ? fakeChrome() : "";
    chrome::ScopedBrowserLocations machine(c.chromeInstalled ? std::vector{chrome} : std::vector<std::string>{}, {});
    auto browsers = chrome::NewManager(dir.path());
    ClientSettings settings{desktopDir(), *browsers};
    ASSERT_TRUE(cloud::SaveApp(desktopDir(), {"", c.stored, false}));
    log::ScopedCapture logs;
    settings.applyAtStart();
    EXPECT_EQ(logs->count("[浏览器] 设置要求使用 " + c.stored + "，但不可用：" + c.reason + "（回退自动检测: " + chrome + "）"), 1u);
    EXPECT_EQ(browsers->BrowserPath(), chrome);
    // The stored choice stays: the browser may be installed by the next start.
    EXPECT_EQ(settings.Get()["browser"], c.stored);
  }
}

TEST_F(ClientSettingsMachineTest, AutomaticChoiceIsStoredOnAMachineWithoutAnyBrowser) {
  chrome::ScopedBrowserLocations machine({}, {});
  auto browsers = chrome::NewManager(dir.path());
  ClientSettings settings{desktopDir(), *browsers};
  ASSERT_TRUE(cloud::SaveApp(desktopDir(), {"http://cloud:1", "edge", std::nullopt}));

  auto chrome = settings.SetBrowser("chrome");
  ASSERT_FALSE(chrome);
  EXPECT_EQ(chrome.error().message(), "未找到 Chrome，请确认已安装");
  EXPECT_EQ(cloud::LoadApp(desktopDir()).Browser, "edge");

  log::ScopedCapture logs;
  auto automatic = settings.SetBrowser(" ");
  ASSERT_TRUE(automatic) << automatic.error().message();
  EXPECT_EQ(appJson(), "{\n  \"server_url\": \"http://cloud:1\"\n}\n");
  EXPECT_TRUE(logs->contains("[设置] 浏览器已切换为 自动（）；只影响之后启动的账号 / 采集窗口"));
  auto got = settings.Get();
  EXPECT_EQ(got["browser"], "");
  EXPECT_EQ(got["browserKind"], "");
  EXPECT_EQ(got["browserPath"], "");
  EXPECT_EQ(got["chromePath"], "");
  EXPECT_EQ(got["edgePath"], "");
}

TEST_F(ClientSettingsTest, AnUnreadableFileMeansDefaults) {
  ASSERT_TRUE(writeFileAtomic(desktopDir() + "/app.json", "{not json"));
  EXPECT_EQ(settings.Get()["appMode"], true);
  // The save replaces the broken text with a complete file.
  ASSERT_TRUE(settings.SetAppMode(true));
  EXPECT_EQ(appJson(), "{\n  \"server_url\": \"\",\n  \"app_mode\": true\n}\n");
}

TEST_F(ClientSettingsMachineTest, AutomaticChoiceAfterTheChosenBrowserWentAwayForgetsIt) {
  const std::string chrome = fakeChrome();
  auto browsers = [&] {
    chrome::ScopedBrowserLocations installed({chrome}, {});
    return chrome::NewManager(dir.path());
  }();
  ClientSettings settings{desktopDir(), *browsers};
  {
    chrome::ScopedBrowserLocations installed({chrome}, {});
    ASSERT_TRUE(settings.SetBrowser("chrome"));
  }
  chrome::ScopedBrowserLocations uninstalled({}, {});
  ASSERT_TRUE(settings.SetBrowser(""));
  EXPECT_EQ(browsers->BrowserPath(), "");
  EXPECT_EQ(settings.Get()["browserKind"], "");
  EXPECT_EQ(settings.Get()["browserPath"], "");
}

}  // namespace
}  // namespace vn::desktop
