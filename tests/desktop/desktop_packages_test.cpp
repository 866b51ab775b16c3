// The composition root's package updater against the stand-in cloud: started once, kicked on
// demand, and neither restarted nor kicked once shut-down stopped it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/scratch_dir.h"
#include "base/task.h"
#include "cloud/app_config.h"
#include "desktop/desktop.h"
#include "inject/assets.h"
#include "inject/program_path.h"
#include "support/packages/package_fixture.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "pw-123456";

class DesktopPackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (fs::path(keyDir.path()) / "protect.key").c_str(), 1);
    ::unsetenv("VN_SERVER_URL");
    ::unsetenv("VN_PACKAGES_URL");
    ASSERT_TRUE(cloud.start());
    cloud.world().addUser("alice", kPassword);
    ASSERT_TRUE(cloud::SaveApp((fs::path(data.path()) / "desktop").string(), {cloud.origin(), "", std::nullopt}));
    testsupport::writeAssetDir(fs::path(program.path()) / "assets", testsupport::assetSet("0.1.0", "shipped"));
  }

  void publish(const std::string& version) {
    cloud.world().putPackage("vn-inject", "panel.zip", version, testsupport::buildPackage(testsupport::assetSet(version)));
  }
  std::string installed() {
    auto m = inject::ReadManifest(fs::path(data.path()) / "desktop" / "pkg" / "assets");
    return m ? m->InjectVersion : "";
  }
  bool installs(const std::string& version) {
    return testsupport::waitUntil([&] { return installed() == version; }, 60s);
  }

  testing::ScratchDir data, keyDir, program;
  inject::ScopedProgramPathOverride programPath{fs::path(program.path()) / "vn-desktop"};
  standin::StandinCloud cloud;
};

TEST_F(DesktopPackagesTest, StartsOnceKicksOnDemandAndStaysStopped) {
  auto desk = Desktop::Open(data.path());
  ASSERT_TRUE(desk) << desk.error().message();
  ASSERT_TRUE((*desk)->cloudSession().Login("alice", kPassword, true));
  publish("0.2.0");
  (*desk)->StartPackageUpdate();
  (*desk)->StartPackageUpdate();
  ASSERT_TRUE(installs("0.2.0"));

  publish("0.3.0");
  (*desk)->TriggerPackageUpdate();
  ASSERT_TRUE(installs("0.3.0"));

  (*desk)->StopPackageUpdate();
  publish("0.4.0");
  const size_t lists = cloud.world().receivedAt("/api/packages").size();
  (*desk)->StartPackageUpdate();
  (*desk)->TriggerPackageUpdate();
  ASSERT_TRUE(waitForTasks(30s));
  EXPECT_EQ(cloud.world().receivedAt("/api/packages").size(), lists);
  EXPECT_EQ(installed(), "0.3.0");
}

}  // namespace
}  // namespace vn::desktop
