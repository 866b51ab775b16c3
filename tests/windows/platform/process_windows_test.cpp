// The process services on Windows' own job objects, taskkill and pipes (run under Wine).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/scratch_dir.h"
#include "platform/process.h"
#include "platform/process_query.h"
#include "windows_test_support.h"

namespace vn::platform {
namespace {

using wintest::hostProgram;
using wintest::kPatience;
using wintest::ProcessHandle;

std::shared_ptr<Process> startHost(std::vector<std::string> args) {
  auto p = Process::start({.executable = hostProgram(), .args = std::move(args), .hideWindow = true});
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  return p ? *p : nullptr;
}

TEST(WindowsJob, AChildInTheKillOnCloseJobDiesWithItsKilledParent) {
  testing::ScratchDir dir;
  auto parent = startHost({"bound-child", dir / "child.pid"});
  ASSERT_TRUE(parent);
  auto childPid = wintest::numberInFile(dir / "child.pid");
  ASSERT_TRUE(childPid) << "the host did not start its child";
  ProcessHandle child(static_cast<unsigned long>(*childPid));
  ASSERT_TRUE(child.valid());
  ASSERT_TRUE(child.running());

  ASSERT_TRUE(parent->terminate());  // TerminateProcess: no chance to clean up
  EXPECT_TRUE(child.endsWithin(kPatience)) << "the job did not end the child of the killed parent";
}

TEST(WindowsJob, WithoutTheJobTheChildOutlivesItsKilledParent) {
  // The other side of the test above: it is the job, not the parent's death, that ends it.
  testing::ScratchDir dir;
  auto parent = startHost({"plain-child", dir / "child.pid"});
  ASSERT_TRUE(parent);
  auto childPid = wintest::numberInFile(dir / "child.pid");
  ASSERT_TRUE(childPid);
  ProcessHandle child(static_cast<unsigned long>(*childPid));
  ASSERT_TRUE(child.valid());
  ASSERT_TRUE(parent->terminate());
  ASSERT_TRUE(parent->waitFor(kPatience));
  EXPECT_TRUE(child.running());
  child.kill();
}

TEST(WindowsJob, ClosingTheJobEndsTheBoundProcess) {
  auto p = startHost({"sleep"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->bindJob());
  ASSERT_TRUE(p->bindJob()) << "binding twice is one binding";
  EXPECT_FALSE(p->exited());
  p->closeJob();
  p->closeJob();
  EXPECT_TRUE(p->waitFor(kPatience)) << "closing the job did not end the process";
}

// Wine's taskkill knows no /T: Windows' own is played by the host program, which ends the
// tree the way taskkill does and records how it was asked to.
class WindowsProcessTree : public ::testing::Test {
 protected:
  void SetUp() override { SetEnvironmentVariableA("VN_FAKE_TASKKILL_RECORD", (dir_ / "taskkill.txt").c_str()); }
  void TearDown() override { SetEnvironmentVariableA("VN_FAKE_TASKKILL_RECORD", nullptr); }
  std::string recorded() const {
    std::ifstream in(dir_ / "taskkill.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::ScratchDir dir_;
  wintest::SystemToolStandIn taskkill_{L"taskkill.exe"};
};

TEST_F(WindowsProcessTree, KillTreeEndsTheProcessAndWhatItStarted) {
  auto parent = startHost({"plain-child", dir_ / "child.pid"});
  ASSERT_TRUE(parent);
  auto childPid = wintest::numberInFile(dir_ / "child.pid");
  ASSERT_TRUE(childPid);
  ProcessHandle child(static_cast<unsigned long>(*childPid));
  ProcessHandle self(static_cast<unsigned long>(parent->pid()));
  ASSERT_TRUE(child.running() && self.running());

  parent->killTree();
  EXPECT_EQ(recorded(), "taskkill /F /T /PID " + std::to_string(parent->pid()) + "\n");
  EXPECT_TRUE(self.endsWithin(kPatience));
  EXPECT_TRUE(child.endsWithin(kPatience)) << "the tree kill left the child running";
  child.kill();
}

TEST_F(WindowsProcessTree, KillProcessTreeByIdEndsTheTree) {
  auto parent = startHost({"plain-child", dir_ / "child.pid"});
  ASSERT_TRUE(parent);
  auto childPid = wintest::numberInFile(dir_ / "child.pid");
  ASSERT_TRUE(childPid);
  ProcessHandle child(static_cast<unsigned long>(*childPid));
  EXPECT_TRUE(processAlive(parent->pid()));
  EXPECT_TRUE(processAlive(static_cast<int>(*childPid)));

  killProcessTree(parent->pid());
  EXPECT_EQ(recorded(), "taskkill /F /T /PID " + std::to_string(parent->pid()) + "\n");
  EXPECT_TRUE(parent->waitFor(kPatience));
  EXPECT_TRUE(child.endsWithin(kPatience));
  EXPECT_TRUE(wintest::waitUntil([&] { return !processAlive(static_cast<int>(*childPid)); }));
  child.kill();
}

TEST_F(WindowsProcessTree, AProcessAlreadyGoneIsNotKilledAgain) {
  auto p = startHost({"exit", "0"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->waitFor(kPatience));
  p->killTree();
  EXPECT_EQ(recorded(), "") << "a reaped process id may already belong to another process";
}

TEST(WindowsProcess, AProcessAlreadyGoneIsTerminatedWithoutError) {
  auto p = startHost({"exit", "0"});
  ASSERT_TRUE(p);
  auto status = p->waitFor(kPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_FALSE(processAlive(p->pid()));
  auto again = p->terminate();
  EXPECT_TRUE(again) << again.error().message();
  EXPECT_FALSE(processAlive(p->pid()));
}

TEST(WindowsProcess, ExitCodeAndCapturedOutputArriveThroughThePipes) {
  auto fails = startHost({"exit", "3"});
  ASSERT_TRUE(fails);
  EXPECT_EQ(fails->wait().describe(), "exit status 3");

  auto echo = Process::start(
      {.executable = hostProgram(), .args = {"echo", "中文 and \"quotes\" kept"}, .captureStdout = true, .hideWindow = true});
  ASSERT_TRUE(echo) << echo.error().message();
  ASSERT_TRUE((*echo)->wait().success());
  EXPECT_EQ((*echo)->stdoutText(), "中文 and \"quotes\" kept");
}

TEST(WindowsProcess, AMissingProgramIsNamedInTheError) {
  auto bare = Process::start({.executable = "no-such-program-vn"});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(),
            "exec: \"no-such-program-vn\": executable file not found in the system folders");
  auto path = Process::start({.executable = "C:\\no\\such\\program.exe"});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "fork/exec C:\\no\\such\\program.exe: The system cannot find the path specified.");
}

}  // namespace
}  // namespace vn::platform
