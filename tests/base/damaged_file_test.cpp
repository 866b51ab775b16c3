#include "base/damaged_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "base/time.h"
#include "scratch_dir.h"

namespace vn {
namespace {

using testing::ScratchDir;

const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'000'000));

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

DamagedFile damaged(const std::string& path, KeepAsideBy by) {
  return {.path = path, .what = "登录用户记录", .logTag = "[授权]", .problem = "user.json 无法解析: x",
          .fallback = "请重新登录", .by = by};
}

TEST(DamagedFileTest, TheBytesAreKeptUnderADatedNameAndTheNoticeSaysWhere) {
  for (KeepAsideBy by : {KeepAsideBy::rename, KeepAsideBy::copy}) {
    ScratchDir dir;
    const std::string path = dir / "user.json";
    std::ofstream(path) << R"({"user_id": "x"})";
    log::ScopedCapture cap;
    KeptAside kept = keepAside(damaged(path, by), kNow);
    const std::string want = path + ".unreadable-" + formatLocal(kNow, "%Y%m%d-%H%M%S");
    EXPECT_EQ(kept.copyPath, want);
    EXPECT_EQ(readText(want), R"({"user_id": "x"})");
    EXPECT_EQ(std::filesystem::exists(path), by == KeepAsideBy::copy);
    EXPECT_EQ(kept.notice.kind, kDataFileDamagedNotice);
    EXPECT_EQ(kept.notice.message, "user.json 无法解析: x；原文件已另存为 " + want + "，请重新登录");
    EXPECT_TRUE(cap->contains("[授权] 无法读取的登录用户记录已另存为 " + want));
  }
}

TEST(DamagedFileTest, AnEarlierCopyOfTheSameSecondIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir / "last.json";
  std::ofstream(path) << "first";
  const std::string first = keepAside(damaged(path, KeepAsideBy::rename), kNow).copyPath;
  std::ofstream(path) << "second";
  const std::string second = keepAside(damaged(path, KeepAsideBy::rename), kNow).copyPath;
  ASSERT_NE(first, second);
  EXPECT_EQ(readText(first), "first");
  EXPECT_EQ(readText(second), "second");
}

TEST(DamagedFileTest, AFileThatCannotBeKeptIsSaidInTheNotice) {
  ScratchDir dir;
  KeptAside kept = keepAside(damaged(dir / "missing.json", KeepAsideBy::rename), kNow);
  EXPECT_EQ(kept.copyPath, "");
  EXPECT_NE(kept.notice.message.find("另存副本失败"), std::string::npos) << kept.notice.message;
}

}  // namespace
}  // namespace vn
