// The swap of an extracted package into place, and what a kill at each of its changes leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "packages/install_dir.h"
#include "support/packages/package_fixture.h"

namespace vn::packages {
namespace {

namespace fs = std::filesystem;

std::string installedVersion(const PackageDirs& dirs) {
  auto m = inject::ReadManifest(dirs.assets);
  return m ? m->InjectVersion : "";
}

class InstallDirTest : public ::testing::Test {
 protected:
  InstallDirTest() : dirs_(PackageDirs::of(scratch_.path())) {}
  void prepare(bool withOld = true) {
    fs::remove_all(dirs_.root);
    if (withOld) testsupport::writeAssetDir(dirs_.assets, testsupport::assetSet("0.1.0"));
    testsupport::writeAssetDir(dirs_.assetsNew, testsupport::assetSet("0.2.0"));
  }
  testing::ScratchDir scratch_;
  PackageDirs dirs_;
};

TEST_F(InstallDirTest, SwapsAndLeavesOnlyTheNewFolder) {
  for (bool withOld : {true, false}) {
    prepare(withOld);
    if (withOld) testsupport::writeAssetDir(dirs_.assetsOld, testsupport::assetSet("0.0.1"));  // stale leftover
    auto r = installDir(dirs_);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(installedVersion(dirs_), "0.2.0");
    EXPECT_TRUE(inject::VerifyAssetsDir(dirs_.assets));
    EXPECT_FALSE(fs::exists(dirs_.assetsNew));
    EXPECT_FALSE(fs::exists(dirs_.assetsOld));
  }
}

TEST_F(InstallDirTest, AFailedMoveInPutsTheOldFolderBack) {
  prepare();
  fs::remove_all(dirs_.assetsNew);  // nothing to move in
  auto r = installDir(dirs_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("新资源目录启用失败: ")) << r.error().message();
  EXPECT_EQ(installedVersion(dirs_), "0.1.0");
  EXPECT_FALSE(fs::exists(dirs_.assetsOld));
}

TEST_F(InstallDirTest, RestoresOnlyACompleteFolderSetAside) {
  // Set aside and nothing in its place: back it comes.
  prepare();
  fs::rename(dirs_.assets, dirs_.assetsOld);
  EXPECT_TRUE(restoreInterruptedSwap(dirs_));
  EXPECT_EQ(installedVersion(dirs_), "0.1.0");

  // "assets" is there: nothing to restore.
  testsupport::writeAssetDir(dirs_.assetsOld, testsupport::assetSet("0.0.5"));
  EXPECT_FALSE(restoreInterruptedSwap(dirs_));
  EXPECT_EQ(installedVersion(dirs_), "0.1.0");

  // An incomplete folder is no good copy.
  fs::remove_all(dirs_.assets);
  fs::remove(dirs_.assetsOld / "lib.built.js");
  EXPECT_FALSE(restoreInterruptedSwap(dirs_));
  EXPECT_FALSE(fs::exists(dirs_.assets));
}

// A child process swaps and is killed at the n-th change; the parent then tidies up as the
// next check does and must find a complete "assets", old or new.
TEST_F(InstallDirTest, AKillAtAnyStepLeavesAWorkingFolder) {
  int killPoints = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at step " << n);
    prepare();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int steps = 0;
      auto r = installDir(dirs_, [&](std::string_view) {
        if (++steps == n) ::raise(SIGKILL);
      });
      ::_exit(r ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(installedVersion(dirs_), "0.2.0");
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killPoints;
    restoreInterruptedSwap(dirs_);
    ASSERT_TRUE(inject::VerifyAssetsDir(dirs_.assets)) << "no working folder after the kill";
    const std::string version = installedVersion(dirs_);
    EXPECT_TRUE(version == "0.1.0" || version == "0.2.0") << version;
  }
  EXPECT_EQ(killPoints, 4);
}

TEST_F(InstallDirTest, RemoveDirLeavesNothingHalfDeletedUnderItsName) {
  prepare();
  auto r = removeDir(dirs_, dirs_.assets);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(fs::exists(dirs_.assets));
  EXPECT_FALSE(fs::exists(dirs_.trash));
  EXPECT_TRUE(removeDir(dirs_, dirs_.assets)) << "a missing folder is fine";
}

}  // namespace
}  // namespace vn::packages
