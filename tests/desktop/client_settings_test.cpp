/*
 * Reads and changes the client's browser choice and app mode, stored in app.json under the desktop
 * directory next to the server address. A choice goes through the browser manager and is stored
 * only if accepted, and a save keeps the file's other keys. Reading never fails: a missing or
 * broken file gives defaults.
 */
#include "desktop/client_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST_F(ClientSettingsTest, AMissingChosenBrowserFallsBackToAutomaticAtStart) {
  if (chrome::FindBrowserKind("edge")) GTEST_SKIP() << "Edge is installed here";
  // Written straight to the file, since SetBrowser would refuse a browser that is not installed.
  ASSERT_TRUE(cloud::SaveApp(desktopDir(), {"", "edge", false}));
  log::ScopedCapture logs;
  settings.applyAtStart();
  EXPECT_TRUE(logs->contains("设置里选的浏览器 edge 不可用"));
  EXPECT_NE(browsers->BrowserKind(), "edge");
}

TEST_F(ClientSettingsTest, AnUnreadableFileMeansDefaults) {
  ASSERT_TRUE(writeFileAtomic(desktopDir() + "/app.json", "{not json"));
  EXPECT_EQ(settings.Get()["appMode"], true);
  // The save replaces the broken text with a complete file.
  ASSERT_TRUE(settings.SetAppMode(true));
  EXPECT_EQ(appJson(), "{\n  \"server_url\": \"\",\n  \"app_mode\": true\n}\n");
}

}  // namespace
}  // namespace vn::desktop
