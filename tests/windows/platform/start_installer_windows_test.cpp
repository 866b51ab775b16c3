// Handing the installer to the system: the host program plays the installer and records how it
// was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/hash.h"
#include "base/scratch_dir.h"
#include "platform/start_installer.h"
#include "windows_test_support.h"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Installer {
  fs::path path;
  VerifiedInstaller verified;
};

Installer copyOfTheHost(const testing::ScratchDir& dir) {
  Installer i;
  i.path = fs::path(dir / "vn-desktop-setup-1.2.3.exe").make_preferred();
  fs::copy_file(wintest::hostProgram(), i.path);
  std::string bytes = bytesOf(i.path);
  i.verified = {i.path, static_cast<int64_t>(bytes.size()), sha256Hex(bytes), ""};
  return i;
}

TEST(WindowsStartInstaller, StartsTheVerifiedInstallerWithoutArguments) {
  EXPECT_EQ(installerExtension(), ".exe");
  EXPECT_TRUE(installerStartable());
  testing::ScratchDir dir;
  Installer i = copyOfTheHost(dir);
  auto started = startInstaller(i.verified);
  ASSERT_TRUE(started) << started.error().message();
  fs::path record = i.path.string() + ".started";
  ASSERT_TRUE(wintest::waitUntil([&] { return !bytesOf(record).empty(); })) << "the installer never ran";
  EXPECT_EQ(bytesOf(record), "\"" + i.path.string() + "\"");
}

TEST(WindowsStartInstaller, RefusesAnInstallerChangedAfterItsCheck) {
  testing::ScratchDir dir;
  Installer i = copyOfTheHost(dir);
  const std::string shown = i.path.string();
  struct Case {
    const char* name;
    VerifiedInstaller verified;
  };
  VerifiedInstaller otherDigest = i.verified, otherSize = i.verified;
  otherDigest.sha256 = sha256Hex("something else");
  otherSize.size += 1;
  for (const auto& c : {Case{"other digest", otherDigest}, Case{"other size", otherSize}}) {
    auto r = startInstaller(c.verified);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "安装包在校验后被改动，拒绝安装: " + shown) << c.name;
  }
  EXPECT_FALSE(fs::exists(i.path.string() + ".started")) << "a refused installer must not start";

  VerifiedInstaller missing = i.verified;
  missing.path = i.path.parent_path() / "absent-setup.exe";
  auto r = startInstaller(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "安装包不存在: " + missing.path.string());
}

}  // namespace
}  // namespace vn::platform
