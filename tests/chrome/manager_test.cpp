// The browser manager against a stand-in browser (fake_browser): ports, instance tracking,
// stopping, exit watching, arguments, profile folders and leftovers of an earlier run.
#include "chrome/manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "chrome/chrome_test_util.h"
#include "platform/process_test_util.h"
#include "support/wait_until.h"

namespace vn::chrome {
namespace {

using namespace std::chrono_literals;
using vn::testing::processesMentioning;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VN_BROWSER_PATH", VN_FAKE_BROWSER, 1);
    base_ = vn::testing::freePortBase(12);
    ASSERT_NE(base_, 0);
    manager_ = NewManager(dir_.path(), base_);
    ASSERT_EQ(manager_->BrowserPath(), VN_FAKE_BROWSER);
  }
  void TearDown() override {
    manager_.reset();
    unsetenv("VN_BROWSER_PATH");
  }

  std::shared_ptr<Instance> launch(const std::string& id, const std::string& profile,
                                   const std::vector<std::string>& extra = {}) {
    auto r = manager_->Launch(id, profile, extra);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
  }
  bool becomesAlive(const std::string& id) {
    return waitUntil([&] { return manager_->Get(id) != nullptr; }, 5s);
  }
  // The browser and helper processes that use the profile.
  size_t processesOf(const std::string& profile) { return processesMentioning(manager_->ProfilePath(profile)).size(); }

  ScratchDir dir_;
  int base_ = 0;
  std::shared_ptr<Manager> manager_;
};

TEST_F(ManagerTest, PortsSkipTakenOnesAndOverlappingLaunchesNeverShareOne) {
  vn::testing::PortHolder others;
  ASSERT_TRUE(others.hold(base_));
  ASSERT_TRUE(others.hold(base_ + 1));

  auto first = launch("a0", "p0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Port, base_ + 2);

  constexpr int kOverlapping = 6;
  std::vector<std::shared_ptr<Instance>> started(kOverlapping);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOverlapping; ++i) {
    threads.emplace_back([&, i] { started[i] = launch("b" + std::to_string(i), "q" + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();

  std::set<int> ports = {first->Port};
  for (const auto& inst : started) {
    ASSERT_TRUE(inst);
    EXPECT_GE(inst->Port, base_ + 3);
    EXPECT_LT(inst->Port, base_ + kPortRange);
    ports.insert(inst->Port);
  }
  EXPECT_EQ(ports.size(), static_cast<size_t>(kOverlapping + 1));
  // A browser that lost the race for its port would have exited instead of listening.
  for (int i = 0; i < kOverlapping; ++i) EXPECT_TRUE(becomesAlive("b" + std::to_string(i))) << i;
  EXPECT_EQ(manager_->List().size(), static_cast<size_t>(kOverlapping + 1));
}

TEST_F(ManagerTest, NoFreePortInTheRangeIsReported) {
  vn::testing::PortHolder others;
  for (int p = base_; p < base_ + kPortRange; ++p) {
    if (!others.hold(p)) GTEST_SKIP() << "port " << p << " is in use by another program";
  }
  auto r = manager_->Launch("a", "p", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "无可用调试端口");
  EXPECT_FALSE(std::filesystem::exists(manager_->ProfilePath("p")));
}

TEST_F(ManagerTest, RelaunchOfARunningAccountReturnsTheRunningBrowser) {
  auto first = launch("acc", "Acc");
  ASSERT_TRUE(first && becomesAlive("acc"));
  ASSERT_EQ(processesOf("Acc"), 2u);

  auto again = launch("acc", "Acc");
  EXPECT_EQ(again, first);
  EXPECT_EQ(processesOf("Acc"), 2u);  // nothing new was started
}

TEST_F(ManagerTest, GetFollowsTheDebuggingPortNotTheProcess) {
  auto inst = launch("acc", "Acc");
  ASSERT_TRUE(inst && becomesAlive("acc"));
  ASSERT_EQ(manager_->List().size(), 1u);

  kill(inst->PID, SIGUSR1);  // the browser lets go of its port but keeps running
  EXPECT_TRUE(waitUntil([&] { return manager_->Get("acc") == nullptr; }, 5s));
  EXPECT_TRUE(manager_->List().empty());
  EXPECT_FALSE(inst->cmd->exited());

  // A new launch of the account starts a new browser instead of handing back the old one.
  auto next = launch("acc", "Acc2");
  ASSERT_TRUE(next);
  EXPECT_NE(next->PID, inst->PID);
  EXPECT_TRUE(becomesAlive("acc"));
  ASSERT_TRUE(inst->Kill().has_value());
}

TEST_F(ManagerTest, StopForgetsAtOnceAndEndsTheWholeTree) {
  auto inst = launch("acc", "Acc");
  ASSERT_TRUE(inst && becomesAlive("acc"));
  ASSERT_EQ(processesOf("Acc"), 2u);

  ASSERT_TRUE(manager_->Stop("acc").has_value());
  EXPECT_EQ(manager_->Get("acc"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return processesOf("Acc") == 0; }, 5s));
  EXPECT_TRUE(manager_->Stop("acc").has_value());  // nothing left to stop

  auto a = launch("a", "A");
  auto b = launch("b", "B");
  ASSERT_TRUE(a && b && becomesAlive("a") && becomesAlive("b"));
  manager_->StopAll();
  EXPECT_TRUE(manager_->List().empty());
  EXPECT_TRUE(waitUntil([&] { return processesOf("A") + processesOf("B") == 0; }, 5s));
}

TEST_F(ManagerTest, ExitWatcherLogsTheExitWithTheBrowsersLastWords) {
  struct Case {
    std::string code;
    std::string line;  // after "PID <pid>"
  };
  const Case cases[] = {
      {"3", " 退出: exit status 3 | stderr: fake browser exiting"},
      {"0", " 退出, stderr: fake browser exiting"},
  };
  for (const auto& c : cases) {
    vn::log::ScopedCapture cap;
    auto inst = launch("acc" + c.code, "Acc", {"--fake-exit=" + c.code});
    ASSERT_TRUE(inst);
    std::string expected = fmt::format("[Chrome] PID {}{}", inst->PID, c.line);
    EXPECT_TRUE(waitUntil([&] { return cap->contains(expected); }, 5s)) << expected;
    EXPECT_EQ(manager_->Get("acc" + c.code), nullptr);
  }
}

TEST_F(ManagerTest, ArgumentsFollowTheDocumentedOrderAndProfilesArePrivate) {
  struct Case {
    bool appMode;
    std::string last;
  };
  const Case cases[] = {{false, "about:blank"}, {true, "--app=data:text/html,<title></title>"}};
  const std::vector<std::string> extra = {"--headless=new", "--lang=zh CN"};
  for (const auto& c : cases) {
    manager_->SetAppMode(c.appMode);
    std::string id = c.appMode ? "app" : "plain";
    auto inst = launch(id, id, extra);
    ASSERT_TRUE(inst);
    std::string argsFile = manager_->ProfilePath(id) + "/fake-args";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(argsFile); }, 5s));
    std::ifstream in(argsFile, std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');) args.push_back(a);

    ASSERT_GE(args.size(), 3 + extra.size() + 1);
    EXPECT_EQ(args[1], fmt::format("--remote-debugging-port={}", inst->Port));
    EXPECT_EQ(args[2], "--user-data-dir=" + manager_->ProfilePath(id));
    EXPECT_EQ(args.back(), c.last);
    EXPECT_EQ(std::vector<std::string>(args.end() - 1 - extra.size(), args.end() - 1), extra);
    for (const char* needed : {"--no-sandbox", "--password-store=basic", "--no-first-run"}) {
      EXPECT_NE(std::find(args.begin(), args.end(), needed), args.end()) << needed;
    }

    for (const auto& dir : {manager_->ProfileRootFor("chrome"), manager_->ProfilePath(id)}) {
      struct stat st {};
      ASSERT_EQ(stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
  }
}

TEST_F(ManagerTest, AdoptHandsARunningBrowserToAnotherId) {
  auto capture = launch("capture-1", "cap");
  auto other = launch("acc-2", "two");
  ASSERT_TRUE(capture && other && becomesAlive("capture-1") && becomesAlive("acc-2"));

  EXPECT_FALSE(manager_->Adopt("capture-1", "acc-2"));  // the target already runs a browser
  EXPECT_FALSE(manager_->Adopt("nobody", "acc-1"));
  EXPECT_TRUE(manager_->Adopt("capture-1", "acc-1"));
  EXPECT_EQ(manager_->Get("capture-1"), nullptr);
  EXPECT_EQ(manager_->Get("acc-1"), capture);
  EXPECT_EQ(capture->AccountID(), "acc-1");

  // The adopted browser is stopped under its new id.
  ASSERT_TRUE(manager_->Stop("acc-1").has_value());
  EXPECT_TRUE(waitUntil([&] { return processesOf("cap") == 0; }, 5s));
}

TEST_F(ManagerTest, LeftoversOfAnotherRunAreFoundAndKilledWithTheirTree) {
  // The previous run: a manager of the same data directory whose browsers outlive it here.
  auto previous = NewManager(dir_.path(), base_ + 20);
  auto leftover = previous->Launch("x", "Acc1", {});
  ASSERT_TRUE(leftover.has_value());
  ScratchDir elsewhere;
  auto foreign = NewManager(elsewhere.path(), base_ + 40);
  auto user = foreign->Launch("y", "Acc1", {});
  ASSERT_TRUE(user.has_value());
  auto own = launch("mine", "Mine");
  ASSERT_TRUE(own && becomesAlive("mine"));
  ASSERT_TRUE(waitUntil([&] { return previous->Get("x") && foreign->Get("y"); }, 5s));
  ASSERT_EQ(processesOf("Acc1"), 2u);
  ASSERT_EQ(processesOf("Mine"), 2u);
  ASSERT_EQ(processesMentioning(foreign->ProfilePath("Acc1")).size(), 2u);

  auto found = manager_->ScanOrphans();
  ASSERT_TRUE(found.has_value()) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].PID, (*leftover)->PID);
  EXPECT_EQ((*found)[0].Kind, "chrome");
  EXPECT_EQ((*found)[0].ProfileDir, "acc1");

  vn::log::ScopedCapture cap;
  auto killed = manager_->KillOrphans();
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(*killed, 1);
  EXPECT_TRUE(cap->contains(fmt::format("[Chrome] 已清理遗留实例 PID {}（chrome / acc1）", (*leftover)->PID)));
  EXPECT_TRUE(waitUntil([&] { return processesOf("Acc1") == 0; }, 5s));
  EXPECT_EQ(processesMentioning(foreign->ProfilePath("Acc1")).size(), 2u);
  EXPECT_EQ(processesOf("Mine"), 2u);
  EXPECT_NE(manager_->Get("mine"), nullptr);
}

TEST_F(ManagerTest, ALaunchFirstClosesTheKnownLeftoverOfItsProfile) {
  auto previous = NewManager(dir_.path(), base_ + 20);
  auto leftover = previous->Launch("x", "Acc1", {});
  auto unrelated = previous->Launch("y", "Acc2", {});
  ASSERT_TRUE(leftover.has_value() && unrelated.has_value());
  ASSERT_TRUE(waitUntil([&] { return previous->Get("x") && previous->Get("y"); }, 5s));
  auto found = manager_->ScanOrphans();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);

  vn::log::ScopedCapture cap;
  auto inst = launch("acc", "Acc1");  // the leftover is known by its lower-cased name
  ASSERT_TRUE(inst);
  EXPECT_TRUE(cap->contains(fmt::format("[Chrome] 启动前关闭同 profile 的遗留实例 PID {}（acc1）", (*leftover)->PID)));
  EXPECT_TRUE(waitUntil([&] { return (*leftover)->cmd->exited(); }, 5s));
  EXPECT_FALSE((*unrelated)->cmd->exited());
}

}  // namespace
}  // namespace vn::chrome
