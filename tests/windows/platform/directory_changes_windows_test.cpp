// Change notifications of a folder (FindFirstChangeNotification) under Wine.
#include <gtest/gtest.h>

#include <fstream>

#include "base/atomic_file.h"
#include "base/scratch_dir.h"
#include "platform/directory_changes.h"
#include "windows_test_support.h"

namespace vn::platform {
namespace {

using namespace std::chrono_literals;

TEST(WindowsDirectoryChanges, SeesACreatedWrittenAndRenamedEntry) {
  testing::ScratchDir dir;
  auto watch = DirectoryChanges::watch(dir.path());
  ASSERT_TRUE(watch) << watch.error().message();
  EXPECT_FALSE((*watch)->waitFor(0ms)) << "nothing has happened yet";

  std::ofstream(dir / "DevToolsActivePort") << "9222\n";
  EXPECT_TRUE((*watch)->waitFor(wintest::kPatience));

  // What the browser does: a temporary file renamed into place.
  ASSERT_TRUE(writeFileAtomic(dir / "state.json", "{}"));
  EXPECT_TRUE((*watch)->waitFor(wintest::kPatience));
}

TEST(WindowsDirectoryChanges, AMissingFolderIsRefusedWithItsName) {
  testing::ScratchDir dir;
  auto watch = DirectoryChanges::watch(dir / "absent");
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().message(), "监视目录失败 " + (dir / "absent") + ": 错误 2");
}

}  // namespace
}  // namespace vn::platform
