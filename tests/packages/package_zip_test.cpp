// Extraction of hostile and broken packages, with archives built here by libzip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "packages/package_zip.h"
#include "support/packages/package_fixture.h"

namespace vn::packages {
namespace {

namespace fs = std::filesystem;
using testsupport::AssetSet;
using testsupport::ZipEntry;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t filesIn(const fs::path& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) ++n;
  }
  return n;
}

class PackageZipTest : public ::testing::Test {
 protected:
  fs::path target() const { return fs::path(dir_.path()) / "assets.new"; }
  Result<void> extract(const std::string& zip, std::string_view version = "0.2.0") {
    return extractPackageBytes(zip, target(), version);
  }
  AssetSet set_ = testsupport::assetSet("0.2.0");

 private:
  testing::ScratchDir dir_;
};

TEST_F(PackageZipTest, ExtractsExactlyTheFourFiles) {
  auto entries = testsupport::packageEntries(set_);
  std::swap(entries[0], entries[3]);  // order in the archive does not matter
  auto r = extract(testsupport::buildZip(entries), " 0.2.0 ");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(filesIn(target()), 4u);
  for (const auto& [name, content] : set_) EXPECT_EQ(readText(target() / name), content) << name;
  EXPECT_TRUE(inject::VerifyAssetsDir(target()));

  // The same from a file on disk.
  const fs::path file = target().parent_path() / "p.zip";
  std::ofstream(file, std::ios::binary) << testsupport::buildPackage(set_);
  fs::remove_all(target());
  auto fromFile = extractPackage(file, target(), "0.2.0");
  EXPECT_TRUE(fromFile) << fromFile.error().message();
}

TEST_F(PackageZipTest, RefusesHostileShapesBeforeWritingThem) {
  struct Case {
    const char* what;
    std::function<void(std::vector<ZipEntry>&)> change;
    std::string error;
    size_t written = 0;  // the plain files before the bad entry
  };
  const Case cases[] = {
      {"an extra file", [](auto& e) { e.push_back({.name = "assets/extra.js", .content = "x"}); },
       "包内条目数 5，与预期 4 不符"},
      {"a directory entry besides the files", [](auto& e) { e.insert(e.begin(), {.name = "assets/", .directory = true}); },
       "包内条目数 5，与预期 4 不符"},
      {"a file missing", [](auto& e) { e.pop_back(); }, "包内条目数 3，与预期 4 不符"},
      {"zip-slip", [](auto& e) { e[0].name = "assets/../x.js"; }, "包内出现非法条目名: \"assets/../x.js\""},
      {"absolute name", [](auto& e) { e[0].name = "/assets/game-panel.js"; },
       "包内出现非法条目名: \"/assets/game-panel.js\""},
      {"backslash", [](auto& e) { e[0].name = "assets\\game-panel.js"; },
       "包内出现非法条目名: \"assets\\\\game-panel.js\""},
      {"a name not allowed", [](auto& e) { e[0].name = "assets/game-panel.jsx"; },
       "包内出现未允许的条目: \"assets/game-panel.jsx\""},
      {"a directory under an allowed name", [](auto& e) { e[0].unixMode = S_IFDIR | 0755; },
       "条目是目录: \"assets/game-panel.js\""},
      {"a symbolic link", [](auto& e) { e[1] = {.name = "assets/lib.built.js", .content = "/etc/passwd", .unixMode = S_IFLNK | 0777}; },
       "条目不是普通文件: \"assets/lib.built.js\"", 1},
      {"a duplicate", [](auto& e) { e[2] = {.name = "assets/lib.built.jz", .content = "x", .patchedName = "assets/lib.built.js"}; },
       "打开 zip 失败: File already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target());
    auto entries = testsupport::packageEntries(set_);
    c.change(entries);
    auto r = extract(testsupport::buildZip(entries));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_FALSE(fs::exists(target().parent_path() / "x.js"));
    EXPECT_EQ(filesIn(target()), c.written);
  }
}

TEST_F(PackageZipTest, SizeCapsHoldBeforeAndDuringExtraction) {
  // A bomb: 17 MiB of zeros packs into a few KiB and is refused by its declared size.
  auto entries = testsupport::packageEntries(set_);
  entries[1].content.assign((16u << 20) + 1, '\0');
  auto r = extract(testsupport::buildZip(entries));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "条目 assets/lib.built.js 超过大小上限");
  EXPECT_FALSE(fs::exists(target() / "lib.built.js"));

  // An entry that declares less than it holds: the bytes written are counted too.
  entries = testsupport::packageEntries(set_);
  entries[1].content.assign((16u << 20) + 4096, 'a');
  std::string zip = testsupport::buildZip(entries);
  const uint32_t real = static_cast<uint32_t>(entries[1].content.size()), claimed = 100;
  std::string realBytes(reinterpret_cast<const char*>(&real), 4), claimedBytes(reinterpret_cast<const char*>(&claimed), 4);
  size_t patched = 0;
  for (size_t at = zip.find(realBytes); at != std::string::npos; at = zip.find(realBytes, at + 4), ++patched) {
    zip.replace(at, 4, claimedBytes);
  }
  ASSERT_GE(patched, 2u) << "the size sits in the local and the central header";
  fs::remove_all(target());
  r = extract(zip);
  ASSERT_FALSE(r);
  std::error_code ec;
  EXPECT_LE(fs::file_size(target() / "lib.built.js", ec), (16u << 20) + 1) << "never more than the cap plus one byte";

  // Every entry under its cap, together over the total.
  AssetSet big = set_;
  big["game-panel.js"] += std::string((32u << 20) - big["game-panel.js"].size(), ' ');
  big["lib.built.js"] += std::string((16u << 20) - big["lib.built.js"].size(), ' ');
  big["tasks.json"] += std::string((16u << 20) - big["tasks.json"].size(), ' ');
  testsupport::resealManifest(big, "0.2.0");
  fs::remove_all(target());
  r = extract(testsupport::buildPackage(big));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "包解压后超过总大小上限");
}

TEST_F(PackageZipTest, ContentMustAgreeWithThePublishedVersionAndManifest) {
  AssetSet other = testsupport::assetSet("0.2.1");
  auto r = extract(testsupport::buildPackage(other));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "包内 injectVersion \"0.2.1\" 与服务器声明的 \"0.2.0\" 不一致");

  AssetSet tampered = set_;
  tampered["lib.built.js"] += "/* changed after sealing */";
  fs::remove_all(target());
  r = extract(testsupport::buildPackage(tampered));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "资源校验失败: lib.built.js sha256 与 manifest 不符");

  for (const std::string& garbage : {std::string("PK\x03\x04 not really"), std::string(100, 'z')}) {
    fs::remove_all(target());
    r = extract(garbage);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("打开 zip 失败: ")) << r.error().message();
  }
  r = extract("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "包内条目数 0，与预期 4 不符");
}

}  // namespace
}  // namespace vn::packages
