// The root side of an update on Linux, run as root here (the test machine's user) with a fake
// package tool that records what it was given: it installs only the copy it verified itself,
// so a package swapped in the user's folder after the program's check never reaches the tool.
#include "selfupdate/linux/root_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/hash.h"
#include "base/strings.h"
#include "base/scratch_dir.h"
#include "platform/linux/installer_command.h"
#include "platform/process.h"
#include "selfupdate/update_info.h"
#include "selfupdate/verify_update_file.h"
#include "support/signing/test_signer.h"

namespace vn::selfupdate::rootinstall {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TestSigner;
using vn::testing::ScratchDir;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::vector<std::string> entriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

constexpr const char* kVerifiedBytes = "the package the program verified";

class RootInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the root side runs as root";
    fs::create_directories(updates);
    fs::create_directories(work);
    fs::create_directories(record);
    writeText(package, kVerifiedBytes);
  }

  // What the program passes after its own check of the file, as the launcher words it.
  std::vector<std::string> verifiedArguments(std::string signature = "") {
    UpdateResource published;
    published.sha256 = sha256Hex(kVerifiedBytes);
    auto file = verifyUpdateFile(package, published);
    EXPECT_TRUE(file) << file.error().message();
    auto args = platform::linux_impl::installHelperArguments(
        {.path = package, .size = file->size, .sha256 = hexEncode(file->digest), .signature = std::move(signature)});
    EXPECT_TRUE(args);
    return *args;
  }

  // A package tool that records the mode of the folder the package lies in, the package's
  // bytes and path, and what the user's own file holds while it runs; with OVERWRITE set it
  // first writes other bytes into the user's file, as another process of the user could.
  Tools fakeTools(int exitStatus = 0, bool overwriteDuringInstall = false) {
    Tools tools;
    tools.workBase = work;
    tools.packageTool = {"/bin/sh", "-c",
                         R"sh(stat -c '%u %a' "$(dirname "$1")" > "$0/folder"
[ -z "$OVERWRITE" ] || printf 'swapped while installing' > "$OVERWRITE"
cat "$1" > "$0/installed"
printf %s "$1" > "$0/path"
exit "$STATUS")sh",
                         record.string()};
    tools.environment = {"PATH=/usr/bin:/bin", "STATUS=" + std::to_string(exitStatus)};
    if (overwriteDuringInstall) tools.environment.push_back("OVERWRITE=" + package.string());
    return tools;
  }

  bool toolRan() const { return fs::exists(record / "installed"); }

  ScratchDir dir;
  fs::path updates = dir / "updates", work = dir / "work", record = dir / "record";
  fs::path package = updates / "vn-desktop-setup-1.0.21.deb";
};

TEST_F(RootInstallTest, ArgumentsOtherThanTheProgramPassesAreRefused) {
  const std::string digest = sha256Hex(kVerifiedBytes);
  const std::string path = package.string();
  const std::string signature(88, 'A');
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"none", {}},
      {"three", {path, "32", digest}},
      {"five", {path, "32", digest, "-", "extra"}},
      {"relative path", {"updates/x.deb", "32", digest, "-"}},
      {"not a package", {"/etc/shadow", "32", digest, "-"}},
      {"empty path", {"", "32", digest, "-"}},
      {"size zero", {path, "0", digest, "-"}},
      {"negative size", {path, "-1", digest, "-"}},
      {"fractional size", {path, "1.5", digest, "-"}},
      {"size with exponent", {path, "1e3", digest, "-"}},
      {"size with a blank", {path, " 32", digest, "-"}},
      {"size past 64 bits", {path, "99999999999999999999", digest, "-"}},
      {"size above the cap", {path, std::to_string(kMaxInstallerBytes + 1), digest, "-"}},
      {"digest in capitals", {path, "32", upper, "-"}},
      {"digest too short", {path, "32", digest.substr(1), "-"}},
      {"digest not hexadecimal", {path, "32", std::string(63, 'a') + "g", "-"}},
      {"empty signature", {path, "32", digest, ""}},
      {"signature with shell syntax", {path, "32", digest, "$(touch pwned)"}},
      {"signature with a line break", {path, "32", digest, "AAAA\nAAAA"}},
      {"signature too long", {path, "32", digest, std::string(129, 'A')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parseArguments(c.args));
    EXPECT_EQ(runHelper(c.args, fakeTools()), kBadArguments);
  }
  EXPECT_FALSE(toolRan());
  EXPECT_TRUE(entriesOf(work).empty());

  auto parsed = parseArguments({path, "32", digest, signature});
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->package, package);
  EXPECT_EQ(parsed->size, 32);
  EXPECT_EQ(parsed->sha256, digest);
  EXPECT_EQ(parsed->signature, signature);
  auto unsigned_ = parseArguments({path, std::to_string(kMaxInstallerBytes), digest, "-"});
  ASSERT_TRUE(unsigned_) << unsigned_.error().message();
  EXPECT_EQ(unsigned_->signature, "");
}

// The program checked the file, then asked for the password; meanwhile another process of the
// user replaced it. Root sees the replacement and refuses it with the recorded digest.
TEST_F(RootInstallTest, APackageSwappedAfterTheProgramsCheckIsRefusedAndNeverInstalled) {
  const std::vector<std::string> args = verifiedArguments();
  const std::string sameSize(std::string(kVerifiedBytes).size(), 'X');
  struct Case {
    const char* what;
    std::function<void()> swap;
  } cases[] = {
      {"other bytes of the same size", [&] { writeText(package, sameSize); }},
      {"longer", [&] { writeText(package, std::string(kVerifiedBytes) + "!"); }},
      {"shorter", [&] { writeText(package, "short"); }},
      {"a link to a copy of the verified bytes, which could be re-pointed at any moment",
       [&] {
         writeText(dir / "elsewhere.deb", kVerifiedBytes);
         fs::remove(package);
         fs::create_symlink(dir / "elsewhere.deb", package);
       }},
      {"a FIFO that would never end", [&] {
         fs::remove(package);
         ASSERT_EQ(::mkfifo(package.c_str(), 0600), 0);
       }},
      {"removed", [&] { fs::remove(package); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(package);
    writeText(package, kVerifiedBytes);
    c.swap();
    EXPECT_EQ(runHelper(args, fakeTools()), kRefusedPackage);
    EXPECT_FALSE(toolRan());
    EXPECT_TRUE(entriesOf(work).empty()) << "the work folder stayed";
  }
}

// With the key the program checks with, the root side checks the signature too: a user's
// process cannot use the helper to have root install a package of its own making, even with
// a matching digest.
TEST_F(RootInstallTest, WithAKeyOnlyAPackageSignedWithItIsInstalled) {
  TestSigner signer, stranger;
  auto key = trust::parsePublicKeyPem(signer.publicKeyPem());
  ASSERT_TRUE(key) << key.error().message();
  struct Case {
    const char* what;
    std::string signature;
    bool installed;
  } cases[] = {
      {"none", "", false},
      {"another key's", stranger.signFile(kVerifiedBytes), false},
      {"over other bytes", signer.signFile("other"), false},
      {"the key's", signer.signFile(kVerifiedBytes), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(record / "installed");
    Tools tools = fakeTools();
    tools.signingKey = std::optional<trust::PublicKey>(*key);
    EXPECT_EQ(runHelper(verifiedArguments(c.signature), tools), c.installed ? 0 : kRefusedPackage);
    EXPECT_EQ(toolRan(), c.installed);
    EXPECT_TRUE(entriesOf(work).empty());
  }
  fs::remove(record / "installed");
  Tools broken = fakeTools();
  broken.signingKey = fail("签名公钥无效");
  EXPECT_EQ(runHelper(verifiedArguments(signer.signFile(kVerifiedBytes)), broken), kRefusedPackage);
  EXPECT_FALSE(toolRan());
}

// The tool gets the verified bytes from a folder only root can enter, even when the user's
// file changes while it installs; the folder goes afterwards, and the tool's status is the
// helper's.
TEST_F(RootInstallTest, TheVerifiedCopyIsInstalledFromAFolderOnlyRootCanEnter) {
  for (int status : {0, 100}) {
    SCOPED_TRACE(status);
    writeText(package, kVerifiedBytes);
    fs::remove(record / "installed");
    EXPECT_EQ(runHelper(verifiedArguments(), fakeTools(status, /*overwriteDuringInstall=*/true)), status);
    ASSERT_TRUE(toolRan());
    EXPECT_EQ(readText(record / "installed"), kVerifiedBytes);
    EXPECT_EQ(readText(package), "swapped while installing") << "the fake did not overwrite the user's file";
    EXPECT_EQ(readText(record / "folder"), "0 700\n");
    const fs::path given = readText(record / "path");
    EXPECT_EQ(given.parent_path().parent_path(), work);
    EXPECT_EQ(given.filename(), "vn-desktop-update.deb");
    EXPECT_TRUE(entriesOf(work).empty()) << "the work folder stayed";
  }
}

TEST_F(RootInstallTest, AWorkFolderThatCannotBeMadeIsToldApart) {
  Tools tools = fakeTools();
  tools.workBase = dir / "absent";
  EXPECT_EQ(runHelper(verifiedArguments(), tools), kNoWorkFolder);
  EXPECT_FALSE(toolRan());
}

#ifdef VN_INSTALL_HELPER
// The shipped helper, whose package tool is the real apt-get: only refusals are run here,
// which end before any tool starts.
TEST_F(RootInstallTest, TheShippedHelperRefusesBadArgumentsAndASwappedPackage) {
  auto run = [](std::vector<std::string> args) {
    auto p = platform::Process::start({.executable = VN_INSTALL_HELPER, .args = std::move(args), .captureStderr = true});
    EXPECT_TRUE(p) << p.error().message();
    auto ended = (*p)->waitFor(60s);
    EXPECT_TRUE(ended);
    return std::make_pair(ended ? ended->code : -1, (*p)->stderrText());
  };
  auto [badCode, badText] = run({package.string(), "-1", sha256Hex(kVerifiedBytes), "-"});
  EXPECT_EQ(badCode, kBadArguments);
  EXPECT_NE(badText.find("安装包大小应为"), std::string::npos) << badText;

  const std::vector<std::string> args = verifiedArguments();
  writeText(package, std::string(std::string(kVerifiedBytes).size(), 'X'));
  auto [swappedCode, swappedText] = run(args);
  EXPECT_EQ(swappedCode, kRefusedPackage);
  EXPECT_NE(swappedText.find("安装包与程序校验过的不一致，拒绝安装"), std::string::npos) << swappedText;
}
#endif

}  // namespace
}  // namespace vn::selfupdate::rootinstall
