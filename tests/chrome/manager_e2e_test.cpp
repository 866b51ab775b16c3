// The browser manager with the real Chromium: launching, the user closing the browser,
// stopping, dying with the program, and leftovers of an earlier run.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "cdp/discovery.h"
#include "chrome/browser_paths.h"
#include "chrome/chrome_test_util.h"
#include "chrome/manager.h"
#include "platform/process_test_util.h"
#include "support/wait_until.h"

namespace vn::chrome {
namespace {

using namespace std::chrono_literals;
using vn::testing::processesMentioning;
using vn::testing::processGone;
using vn::testing::procStatTail;
using vn::testing::commandLineOf;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;

const std::vector<std::string> kHeadless = {"--headless=new", "--disable-gpu"};

class ManagerE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VN_BROWSER_PATH");
    auto chrome = FindBrowserKind("chrome");
    if (!chrome) GTEST_SKIP() << "no Chromium installed";
    browser_ = *chrome;
    base_ = vn::testing::freePortBase(8);
    ASSERT_NE(base_, 0);
  }

  std::string browser_;
  int base_ = 0;
  ScratchDir dir_;
};

TEST_F(ManagerE2ETest, ClosedBrowserIsGoneAtOnceAndStopEndsEveryProcess) {
  auto m = NewManager(dir_.path(), base_);
  // A visible window where a display exists (the suite runs under Xvfb).
  std::vector<std::string> extra = std::getenv("DISPLAY") ? std::vector<std::string>{"--disable-gpu"} : kHeadless;
  auto first = m->Launch("acc", "Acc", extra);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(waitUntil([&] { return m->Get("acc") != nullptr; }, 20s)) << (*first)->cmd->stderrText();
  EXPECT_EQ(m->Launch("acc", "Acc", extra).value_or(nullptr), *first);

  // The user closes the browser: it is not found any more as soon as its port is free.
  vn::log::ScopedCapture cap;
  kill((*first)->PID, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return m->Get("acc") == nullptr; }, 5s));
  EXPECT_TRUE(waitUntil([&] { return cap->contains(fmt::format("[Chrome] PID {} 退出: signal: killed", (*first)->PID)); }, 5s));

  auto second = m->Launch("acc", "Acc", extra);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_NE((*second)->PID, (*first)->PID);
  ASSERT_TRUE(waitUntil([&] { return m->Get("acc") != nullptr; }, 20s));
  std::string profile = m->ProfilePath("Acc");
  ASSERT_GT(processesMentioning(profile).size(), 1u);  // the browser and its helpers

  ASSERT_TRUE(m->Stop("acc").has_value());
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(profile).empty(); }, 5s));
}

TEST_F(ManagerE2ETest, TwoProgramsStartingAtOnceEachDriveOnlyTheirOwnBrowsers) {
  // Two copies of the program on different data directories, with the same first port,
  // start three accounts each at the same moment.
  ScratchDir otherDir;
  const std::shared_ptr<Manager> managers[] = {NewManager(dir_.path(), base_), NewManager(otherDir.path(), base_)};
  constexpr int kPerManager = 3;
  const auto started = vn::testing::launchInBothAtOnce(managers, kPerManager, kHeadless);

  std::set<int> ports;
  for (int i = 0; i < 2 * kPerManager; ++i) {
    const auto& inst = started[i];
    ASSERT_TRUE(inst) << i;
    ports.insert(inst->Port);
    // The debugging port answers, and the socket behind it is this very browser's.
    EXPECT_TRUE(cdp::WaitForPort(inst->Port, 20s).has_value()) << inst->cmd->stderrText();
    EXPECT_TRUE(vn::testing::listenerOwnedBy(inst->PID, inst->Port)) << "port " << inst->Port << " of PID " << inst->PID;
    EXPECT_EQ(managers[i % 2]->Get(inst->AccountID()), inst);
  }
  EXPECT_EQ(ports.size(), started.size());

  // "Stop all" in one program leaves the other's browsers running.
  managers[0]->StopAll();
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(managers[0]->ProfileRootFor("chrome")).empty(); }, 10s));
  for (int i = 1; i < 2 * kPerManager; i += 2) {
    EXPECT_FALSE(started[i]->cmd->exited());
    EXPECT_NE(managers[1]->Get(started[i]->AccountID()), nullptr);
  }
  const std::string otherProfiles = managers[1]->ProfileRootFor("chrome");
  managers[1]->StopAll();
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(otherProfiles).empty(); }, 10s));
}

TEST_F(ManagerE2ETest, BrowsersAndTheirHelpersDieWithTheProgram) {
  std::string ready = dir_ / "ready";
  std::string data = dir_ / "data";
  auto host = platform::Process::start({.executable = VN_MANAGER_HOST,
                                        .args = {data, "2", ready},
                                        .captureStderr = true,
                                        .dieWithProgram = true});
  ASSERT_TRUE(host.has_value());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }, 40s)) << (*host)->stderrText();

  std::vector<int> before;
  for (const auto& p : processesMentioning(data + "/chrome-profiles")) before.push_back(p.pid);
  ASSERT_GE(before.size(), 4u);  // two browsers, each with helpers

  ASSERT_TRUE((*host)->terminate().has_value());  // SIGKILL: no clean-up code runs
  // The browsers get their kill from the kernel at once; their helpers end on their own when
  // they notice, which can take a moment on a machine busy with other browsers.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  EXPECT_EQ((*host)->wait().describe(), "signal: killed");
  auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()); };
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(data).empty(); }, left()));
  for (int pid : before) {
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, left()))
        << pid << " (" << procStatTail(pid).value_or("gone") << "): " << commandLineOf(pid);
  }
}

TEST_F(ManagerE2ETest, LeftoverBrowserIsKilledWithItsTreeAndAUsersBrowserIsNot) {
  auto m = NewManager(dir_.path(), base_);
  auto startBrowser = [&](const std::string& profile, int port) {
    auto p = platform::Process::start({.executable = browser_,
                                       .args = {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                                "--disable-background-networking", "--disable-component-update",
                                                "--disable-sync", "--disable-quic",
                                                fmt::format("--remote-debugging-port={}", port),
                                                "--user-data-dir=" + profile, "about:blank"},
                                       .dieWithProgram = true});
    EXPECT_TRUE(p.has_value());
    EXPECT_TRUE(waitUntil([&] { return !loopbackPortFree(port); }, 20s));
    return p ? *p : nullptr;
  };
  std::string leftoverProfile = m->ProfilePathIn("chrome", "Acc1");
  std::string usersProfile = dir_ / "chrome-profiles-of-the-user";
  auto leftover = startBrowser(leftoverProfile, base_ + 4);
  auto users = startBrowser(usersProfile, base_ + 5);
  ASSERT_TRUE(leftover && users);
  ASSERT_GT(processesMentioning(leftoverProfile).size(), 1u);
  ASSERT_GT(processesMentioning(usersProfile).size(), 1u);

  vn::log::ScopedCapture cap;
  auto killed = m->KillOrphans();
  ASSERT_TRUE(killed.has_value()) << killed.error().message();
  EXPECT_EQ(*killed, 1);
  EXPECT_TRUE(cap->contains(fmt::format("[Chrome] 已清理遗留实例 PID {}（chrome / acc1）", leftover->pid())));
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(leftoverProfile).empty(); }, 5s));
  // The user's browser runs on, helpers and all.
  EXPECT_FALSE(users->exited());
  EXPECT_FALSE(loopbackPortFree(base_ + 5));
  EXPECT_GT(processesMentioning(usersProfile).size(), 1u);

  users->killTree();
  EXPECT_TRUE(waitUntil([&] { return processesMentioning(usersProfile).empty(); }, 5s));
}

}  // namespace
}  // namespace vn::chrome
