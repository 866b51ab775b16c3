// The updates folder: what start-up keeps, what an install clears out, how installer paths
// compare on each platform, and the check every installer file passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/hash.h"
#include "base/scratch_dir.h"
#include "selfupdate/installer_platforms.h"
#include "selfupdate/update_cache.h"
#include "selfupdate/verify_update_file.h"

namespace vn::selfupdate {
namespace {

namespace fs = std::filesystem;
using testing::linuxForm;
using testing::windowsForm;
using vn::testing::ScratchDir;

UpdateResource published(std::string sha256, int64_t size = 0) {
  UpdateResource r;
  r.sha256 = std::move(sha256);
  r.size = size;
  return r;
}

void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UpdateCacheTest, StartUpKeepsOnlyInstallersOfNewerReleases) {
  ScratchDir data;
  const fs::path dir = updatesDir(data.path());
  fs::create_directories(dir / "kept-folder");
  for (const char* name : {"vn-desktop-setup-1.0.19.exe", "vn-desktop-setup-1.0.21.exe", "x.part",
                           "vn-desktop-setup-1.0.20.exe", "vn-desktop-setup-1.0.22.exe.part", "vn-desktop-setup-1.0.23.deb"}) {
    writeFile(dir / name, "x");
  }
  cleanupUpdateCache(data.path(), "1.0.20", windowsForm());
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"kept-folder", "vn-desktop-setup-1.0.21.exe"}));

  // Without an updates folder there is nothing to do.
  ScratchDir empty;
  cleanupUpdateCache(empty.path(), "1.0.20", linuxForm());
  EXPECT_FALSE(fs::exists(updatesDir(empty.path())));
}

TEST(UpdateCacheTest, PruningKeepsTheInstallerAndFolders) {
  ScratchDir data;
  const fs::path dir = updatesDir(data.path());
  fs::create_directories(dir / "sub");
  for (const char* name : {"a.deb", "vn-desktop-setup-1.0.21.deb", "vn-desktop-setup-1.0.22.deb"}) writeFile(dir / name, "x");
  pruneUpdateDir(dir, dir / "sub" / ".." / "vn-desktop-setup-1.0.21.deb", linuxForm());
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"sub", "vn-desktop-setup-1.0.21.deb"}));
}

TEST(UpdateCacheTest, PathsCompareAsThePlatformDoes) {
  EXPECT_TRUE(insideDir(R"(C:\Data\Updates\setup.exe)", R"(c:\data\updates)", windowsForm()));
  EXPECT_FALSE(insideDir(R"(C:\Data\UpdatesX\setup.exe)", R"(c:\data\updates)", windowsForm()));
  EXPECT_FALSE(insideDir("/data/updates/setup.exe", "/data/updates", windowsForm()));
  EXPECT_TRUE(insideDir("/data/updates/setup.deb", "/data/updates", linuxForm()));
  EXPECT_FALSE(insideDir("/data/Updates/setup.deb", "/data/updates", linuxForm()));
  EXPECT_FALSE(insideDir("/data/updates-old/setup.deb", "/data/updates", linuxForm()));
  EXPECT_FALSE(insideDir("/data/updates", "/data/updates", linuxForm()));

  EXPECT_TRUE(samePath(R"(C:\D\Setup.EXE)", R"(c:\d\setup.exe)", windowsForm()));
  EXPECT_FALSE(samePath("/d/Setup.deb", "/d/setup.deb", linuxForm()));
}

TEST(VerifyUpdateFileTest, SizeAndDigestMustMatchWhatTheServerPublished) {
  ScratchDir dir;
  const fs::path file = dir / "setup.exe";
  const std::string content(300 * 1024 + 7, 'q');  // more than one read
  writeFile(file, content);
  const std::string digest = sha256Hex(content);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto size = static_cast<int64_t>(content.size());
  const std::string otherDigest = sha256Hex("other");

  struct Case {
    const char* what;
    fs::path path;
    UpdateResource r;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"exact", file, published(digest, size), ""},
      {"digest in capitals with blanks, size unknown", file, published(" " + upper + " ", 0), ""},
      {"size differs", file, published(digest, size + 1),
       fmt::format("更新包大小不一致（本地 {}，服务器 {}）", size, size + 1)},
      {"no digest", file, published("  ", size), "服务器未提供 sha256，拒绝使用更新包"},
      {"digest differs", file, published(otherDigest, size),
       fmt::format("更新包 sha256 不匹配（本地 {}，服务器 {}）", digest, otherDigest)},
      {"a folder", dir.path(), published(digest), "更新包不是普通文件"},
  };
  for (const auto& c : cases) {
    auto r = verifyUpdateFile(c.path, c.r);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      EXPECT_EQ(hexEncode(r->digest), digest) << c.what;
      EXPECT_EQ(r->size, size) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
  }
  auto missing = verifyUpdateFile(dir / "none.exe", published(digest));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("更新包不存在: ")) << missing.error().message();
}

}  // namespace
}  // namespace vn::selfupdate
