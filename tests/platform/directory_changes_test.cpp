/*
 * Watches a real folder and checks that a change ends the wait once. A wait that returns true uses
 * up the changes seen so far, so a zero timeout afterwards tests that nothing is pending.
 */
#include "platform/directory_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DirectoryChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vn-dirchanges-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An interrupted earlier run may have left files under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DirectoryChangesTest, AFileWrittenOrRenamedIntoTheFolderWakesTheWaitOnce) {
  auto changes = DirectoryChanges::watch(dir_.string());
  ASSERT_TRUE(changes) << changes.error().message();
  EXPECT_FALSE((*changes)->waitFor(0ms)) << "nothing happened yet";

  std::ofstream(dir_ / "DevToolsActivePort") << "9222\n/devtools/browser/x\n";
  EXPECT_TRUE((*changes)->waitFor(30s));
  EXPECT_FALSE((*changes)->waitFor(0ms)) << "one change wakes one wait";

  std::ofstream(dir_ / "tmp") << "x";
  // Uses up the wake from writing the file, so that the next one comes from the rename.
  ASSERT_TRUE((*changes)->waitFor(30s));
  fs::rename(dir_ / "tmp", dir_ / "renamed");
  EXPECT_TRUE((*changes)->waitFor(30s));
}

TEST_F(DirectoryChangesTest, AMissingFolderIsAClearError) {
  // The folder is never created, and the error message must contain its name.
  auto changes = DirectoryChanges::watch((dir_ / "missing").string());
  ASSERT_FALSE(changes);
  EXPECT_NE(changes.error().message().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace vn::platform
