#include "platform/start_installer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/hash.h"
#include "base/scratch_dir.h"
#include "platform/linux/installer_command.h"
#include "platform/process.h"
#include "support/wait_until.h"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using linux_impl::InstallerCommand;
using linux_impl::launchInstaller;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;

constexpr auto kWithin = 60s;

std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fake installation that records the package argument it got and ends with `exitCode`.
std::vector<std::string> recordingInstall(const std::string& record, int exitCode) {
  return {"/bin/sh", "-c", R"(printf %s "$1" > "$0"; exit )" + std::to_string(exitCode), record};
}

// The ids of a process's children.
std::vector<int> childrenOf(int pid) {
  std::ifstream in(fmt::format("/proc/{}/task/{}/children", pid, pid));
  std::vector<int> ids;
  for (int id; in >> id;) ids.push_back(id);
  return ids;
}

// A package as the program verified it: only its path matters to most of these tests.
VerifiedInstaller verified(const fs::path& path) {
  return {.path = path, .size = 3, .sha256 = std::string(64, 'a'), .signature = ""};
}

bool hasChildNamed(int pid, const std::string& name) {
  for (int child : childrenOf(pid)) {
    std::string comm = readText(fmt::format("/proc/{}/comm", child));
    if (comm == name + "\n") return true;
  }
  return false;
}

TEST(StartInstallerTest, ThePackagePathReachesTheInstallationAsOneArgument) {
  ScratchDir dir;
  // Names a shell would split, expand or run if the path were pasted into a script.
  const std::string names[] = {
      "plain.deb",
      "with space.deb",
      "quote'\"mark.deb",
      "$(touch pwned).deb",
      "`touch pwned`;touch pwned.deb",
      "new\nline*.deb",
      "-looks-like-an-option.deb",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string record = dir / "record";
    fs::remove(record);
    auto shell = launchInstaller(verified(fs::path(dir.path()) / name), {.install = recordingInstall(record, 0)});
    ASSERT_TRUE(shell) << shell.error().message();
    auto ended = (*shell)->waitFor(kWithin);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success()) << ended->describe();
    EXPECT_EQ(readText(record), dir.path() + "/" + name);
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// The root side checks the package against what the program verified: each value is an
// argument of its own, and a package without a signature says so with "-".
TEST(StartInstallerTest, TheVerifiedSizeDigestAndSignatureFollowThePathAsArgumentsOfTheirOwn) {
  ScratchDir dir;
  const std::string record = dir / "record";
  const std::vector<std::string> install = {"/bin/sh", "-c", R"(printf '%s|' "$#" "$@" > "$0")", record};
  const std::string digest = sha256Hex("pkg");
  struct Case {
    std::string signature, passed;
  } cases[] = {
      {"c2lnbmF0dXJl+/==", "c2lnbmF0dXJl+/=="},
      {"", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    fs::remove(record);
    VerifiedInstaller package{.path = dir / "a b.deb", .size = 1234567, .sha256 = digest, .signature = c.signature};
    auto shell = launchInstaller(package, {.install = install});
    ASSERT_TRUE(shell) << shell.error().message();
    ASSERT_TRUE((*shell)->waitFor(kWithin));
    EXPECT_EQ(readText(record), fmt::format("4|{}|1234567|{}|{}|", dir / "a b.deb", digest, c.passed));
  }
}

TEST(StartInstallerTest, ARelativePathIsMadeAbsoluteSoTheToolTakesItAsAFile) {
  ScratchDir dir;
  const std::string record = dir / "record";
  auto shell = launchInstaller(verified("sub/../-pkg.deb"), {.install = recordingInstall(record, 0)});
  ASSERT_TRUE(shell) << shell.error().message();
  ASSERT_TRUE((*shell)->waitFor(kWithin));
  EXPECT_EQ(readText(record), (fs::current_path() / "-pkg.deb").string());
}

TEST(StartInstallerTest, TheNewProgramStartsAfterASuccessAndTheOldOneAfterAFailure) {
  // Each restart records which program it was, its arguments and the failure variable.
  auto recorder = [](const fs::path& file, const std::string& which) {
    return std::vector<std::string>{
        "/bin/sh", "-c", R"(printf '%s|%s|%s|%s' "$1" "$2" "$3" "${VN_UPDATE_INSTALL_FAILED-unset}" > "$0")",
        file, which, "--data-dir", "a b"};
  };
  struct Case {
    int installExit;
    bool withFallback;
    std::string restarted;  // empty: none
  };
  const Case cases[] = {
      {0, true, "new|--data-dir|a b|unset"},
      {1, true, "old|--data-dir|a b|1"},
      {100, true, "old|--data-dir|a b|100"},
      {100, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.installExit << (c.withFallback ? " with" : " without") << " fallback");
    ScratchDir dir;
    InstallerCommand command{
        .install = recordingInstall(dir / "installed", c.installExit),
        .restart = recorder(dir / "restarted", "new"),
        .restartAfterFailure = c.withFallback ? recorder(dir / "restarted", "old") : std::vector<std::string>{},
    };
    auto shell = launchInstaller(verified(dir / "p.deb"), command);
    ASSERT_TRUE(shell) << shell.error().message();
    auto ended = (*shell)->waitFor(kWithin);
    ASSERT_TRUE(ended);
    EXPECT_EQ(readText(dir / "installed"), dir / "p.deb");
    // A restart replaces the shell, so once the shell has ended it has run, or never will.
    if (c.restarted.empty()) {
      EXPECT_EQ(ended->code, c.installExit) << "without a restart the shell's status is the installation's";
      EXPECT_FALSE(fs::exists(dir / "restarted"));
    } else {
      EXPECT_EQ(readText(dir / "restarted"), c.restarted);
    }
  }
}

TEST(StartInstallerTest, TheRestartWaitsForTheOldProgramToEnd) {
  ScratchDir dir;
  auto oldProgram = Process::start({.executable = "sleep", .args = {"1000"}, .dieWithProgram = true});
  ASSERT_TRUE(oldProgram) << oldProgram.error().message();
  const int oldPid = (*oldProgram)->pid();
  InstallerCommand command{
      .install = recordingInstall(dir / "installed", 0),
      // Records whether the old program still ran when the new one started.
      .restart = {"/bin/sh", "-c", R"(if kill -0 "$1" 2>/dev/null; then echo running; else echo ended; fi > "$0")",
                  dir / "restarted", std::to_string(oldPid)},
      .waitForPid = oldPid,
  };
  auto shell = launchInstaller(verified(dir / "p.deb"), command);
  ASSERT_TRUE(shell) << shell.error().message();
  // The shell polls in its wait loop: installed, and the restart not begun.
  ASSERT_TRUE(waitUntil([&] { return hasChildNamed((*shell)->pid(), "sleep"); }, kWithin));
  EXPECT_TRUE(fs::exists(dir / "installed"));
  EXPECT_FALSE(fs::exists(dir / "restarted"));

  (*oldProgram)->killTree();
  (*oldProgram)->wait();
  ASSERT_TRUE((*shell)->waitFor(kWithin));
  EXPECT_EQ(readText(dir / "restarted"), "ended\n");
}

TEST(StartInstallerTest, TheInstallationOutlivesTheProgramThatStartedIt) {
  ScratchDir dir;
  auto host = Process::start({.executable = VN_INSTALLER_START_HOST,
                              .args = {dir / "p.deb", dir.path()},
                              .captureStderr = true,
                              .captureStdout = true});
  ASSERT_TRUE(host) << host.error().message();
  auto hostEnded = (*host)->waitFor(kWithin);
  ASSERT_TRUE(hostEnded);
  ASSERT_TRUE(hostEnded->success()) << (*host)->stderrText();
  const int shellPid = std::stoi((*host)->stdoutText());
  struct KillOnExit {
    int pid;
    ~KillOnExit() { ::kill(-pid, SIGKILL); }
  } guard{shellPid};

  // Still there without its starter, in a process group of its own.
  EXPECT_EQ(::kill(shellPid, 0), 0);
  EXPECT_EQ(::getpgid(shellPid), shellPid);
  std::ofstream(dir / "go").close();
  EXPECT_TRUE(waitUntil([&] { return fs::exists(dir / "restarted"); }, kWithin)) << "the installation did not finish";
  EXPECT_EQ(readText(dir / "installed"), dir / "p.deb");
  EXPECT_EQ(readText(dir / "restarted"), "again");
}

TEST(StartInstallerTest, TheSystemCommandRunsTheRootHelperThenRestartsTheInstalledOrElseThisProgram) {
  InstallerCommand command = linux_impl::systemInstallerCommand();
  const auto& argv = ::testing::internal::GetArgvs();
  std::vector<std::string> expected = {linux_impl::kInstalledProgram};
  expected.insert(expected.end(), argv.begin() + 1, argv.end());
  EXPECT_EQ(command.restart, expected);
  expected.front() = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(command.restartAfterFailure, expected);
  EXPECT_EQ(command.waitForPid, ::getpid());
  // The installed helper, which verifies and installs as root; never the package tool on a
  // file the user can write.
  std::vector<std::string> install = {linux_impl::kInstallHelper};
  if (::geteuid() != 0) install.insert(install.begin(), "/usr/bin/pkexec");
  EXPECT_EQ(command.install, install);
}

TEST(StartInstallerTest, AMissingPackageIsRefusedBeforeAnythingStarts) {
  ScratchDir dir;
  fs::create_directory(dir / "folder.deb");
  for (const std::string& path : {dir / "absent.deb", dir / "folder.deb"}) {
    auto started = startInstaller(verified(path));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "安装包不存在: " + path);
  }
  EXPECT_EQ(installerExtension(), ".deb");
}

TEST(StartInstallerTest, WithoutTheInstalledHelperNothingStarts) {
  if (fs::exists(linux_impl::kInstallHelper)) GTEST_SKIP() << "the package is installed on this machine";
  ScratchDir dir;
  std::ofstream(dir / "p.deb") << "pkg";
  auto started = startInstaller(verified(dir / "p.deb"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(),
            fmt::format("找不到安装助手 {}：请先用安装包安装本程序", linux_impl::kInstallHelper));
}

}  // namespace
}  // namespace vn::platform
