// The browser manager against a stand-in browser (fake_browser): ports, instance tracking,
// stopping, exit watching, arguments, profile folders, leftovers of an earlier run, and the
// threads running browsers cost.
#include "chrome/manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <fstream>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "chrome/chrome_test_util.h"
#include "platform/process_test_util.h"
#include "support/thread_count.h"
#include "support/wait_until.h"

namespace vn::chrome {
namespace {

using namespace std::chrono_literals;
using vn::testing::processesMentioning;
using vn::testing::ScratchDir;
using vn::testsupport::waitUntil;

// Gives each test a data directory of its own and a manager that drives the fake browser. Tests
// launch through the helpers, wait for the debugging port, then compare what the manager reports
// with the processes that really run. Since stopping and exiting take effect in other processes,
// their results are polled with a time limit instead of being checked once.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the manager is made, so the fake is in place whenever the manager looks for its
    // browser. The assertion below ends the test early if another browser would be used.
    setenv("VN_BROWSER_PATH", VN_FAKE_BROWSER, 1);
    manager_ = NewManager(dir_.path());
    ASSERT_EQ(manager_->BrowserPath(), VN_FAKE_BROWSER);
  }
  void TearDown() override {
    // The fixture lets go of its manager while the variable still names the fake browser, and
    // before the members are destroyed.
    manager_.reset();
    unsetenv("VN_BROWSER_PATH");
  }

  // A failed launch is recorded but doesn't end the test, because ASSERT macros can't be used in a
  // function that returns a value. Callers must check for nullptr before using the result.
  std::shared_ptr<Instance> launch(const std::string& id, const std::string& profile,
                                   const std::vector<std::string>& extra = {}) {
    auto r = manager_->Launch(id, profile, extra);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
  }
  // Polls for up to five seconds, since Get answers only once the manager sees the debugging port
  // open.
  bool becomesAlive(const std::string& id) {
    return waitUntil([&] { return manager_->Get(id) != nullptr; }, 5s);
  }
  // The browser and helper processes that use the profile.
  size_t processesOf(const std::string& profile) { return processesMentioning(manager_->ProfilePath(profile)).size(); }

  ScratchDir dir_;
  std::shared_ptr<Manager> manager_;
};

TEST_F(ManagerTest, TwoProgramsLaunchingAtOnceEachGetTheirOwnBrowsersPorts) {
  // Two copies of the program on different data directories, both configured with the same
  // first port, start accounts at the same moment.
  ScratchDir otherDir;
  const std::shared_ptr<Manager> managers[] = {NewManager(dir_.path(), 19222), NewManager(otherDir.path(), 19222)};
  constexpr int kPerManager = 4;
  const auto started = vn::testing::launchInBothAtOnce(managers, kPerManager, {});

  std::set<int> ports;
  for (int i = 0; i < 2 * kPerManager; ++i) {
    const auto& inst = started[i];
    // The helper leaves nullptr where a launch failed, so this must stop the test before the entry
    // is used.
    ASSERT_TRUE(inst) << i;
    ports.insert(inst->Port);
    // The port is the one this very browser listens on, and its profile says so too.
    EXPECT_TRUE(vn::testing::listenerOwnedBy(inst->PID, inst->Port)) << "port " << inst->Port << " of PID " << inst->PID;
    // Even entries belong to the first manager and odd ones to the second. Only the first line is
    // read: it holds the port, and the fake writes the second line a moment later.
    std::ifstream portFile(managers[i % 2]->ProfilePath(inst->ProfileDir) + "/DevToolsActivePort");
    std::string reported;
    std::getline(portFile, reported);
    EXPECT_EQ(reported, std::to_string(inst->Port));
    EXPECT_EQ(managers[i % 2]->Get(inst->AccountID()), inst);
  }
  // A set drops duplicates, so eight entries for eight launches prove that no two browsers share a
  // port, across both managers.
  EXPECT_EQ(ports.size(), started.size());

  // Stopping everything in one program leaves the other's browsers running.
  managers[0]->StopAll();
  // Even entries are the first manager's. StopAll may return before the processes have ended,
  // hence the wait.
  for (int i = 0; i < 2 * kPerManager; i += 2) {
    EXPECT_TRUE(waitUntil([&] { return started[i]->cmd->exited(); }, 10s));
  }
  for (int i = 1; i < 2 * kPerManager; i += 2) EXPECT_NE(managers[1]->Get(started[i]->AccountID()), nullptr);
}

TEST_F(ManagerTest, LaunchFailsClearlyWhenTheBrowserReportsNoPort) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool stalePortFile;  // an earlier browser of the profile left its port file behind
    std::chrono::milliseconds portWait;
    std::string error;
  };
  // The first case keeps the normal wait, so it is the exit that ends the launch and its status
  // and trimmed stderr land in the message. The other two shorten the wait to one second, which is
  // also the figure their messages quote.
  const Case cases[] = {
      {"ends first", {"--fake-fail-start=21"}, false, kPortWait,
       "启动浏览器失败: 浏览器未打开调试端口就已退出（exit status 21）: fake browser cannot start"},
      {"never reports", {"--fake-no-port-file"}, false, 1s, "启动浏览器失败: 等待浏览器调试端口超时（1 秒内未报告端口）"},
      {"stale file", {"--fake-no-port-file"}, true, 1s, "启动浏览器失败: 等待浏览器调试端口超时（1 秒内未报告端口）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->SetPortWait(c.portWait);
    // Gives P-e, P-n and P-s, so no case sees the port file or processes of another. The first
    // letters of the names must therefore stay distinct.
    const std::string profile = std::string("P-") + c.name[0];
    vn::testing::PortHolder earlier;  // the earlier browser's port, now another program's
    if (c.stalePortFile) {
      int port = 0;
      // Tries 20000, 20007, 20014 and so on; the first port that can be taken sets port, which
      // also ends the loop.
      for (int p = 20000; p < 32000 && !port; p += 7) {
        if (earlier.hold(p)) port = p;
      }
      ASSERT_NE(port, 0);
      std::filesystem::create_directories(manager_->ProfilePath(profile));
      // The stale file names a port that really accepts connections. A launch that trusted the old
      // file, or only checked that the port was open, would succeed here instead of timing out.
      std::ofstream(manager_->ProfilePath(profile) + "/DevToolsActivePort") << port << "\n/devtools/browser/old\n";
    }
    auto r = manager_->Launch("acc", profile, c.extra);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    // The next case launches the same account id again, so a failed launch must leave no entry
    // behind.
    EXPECT_EQ(manager_->Get("acc"), nullptr);
    EXPECT_TRUE(manager_->List().empty());
    // A browser that is of no use is not left running.
    EXPECT_TRUE(waitUntil([&] { return processesOf(profile) == 0; }, 5s));
  }
}

TEST_F(ManagerTest, StopWhileTheLaunchWaitsForThePortEndsTheBrowser) {
  // Written by the launching thread and read only after join, so no lock is needed. It stays empty
  // until Launch returns.
  std::optional<Result<std::shared_ptr<Instance>>> launched;
  std::thread launching([&] { launched = manager_->Launch("acc", "Acc", {"--fake-no-port-file"}); });
  // The browser and its helper both carry the profile in their arguments. With the port never
  // reported, two processes mean that Launch is still waiting, which is the moment Stop has to
  // hit.
  ASSERT_TRUE(waitUntil([&] { return processesOf("Acc") == 2; }, 10s));
  ASSERT_TRUE(manager_->Stop("acc").has_value());
  launching.join();
  ASSERT_TRUE(launched.has_value());
  ASSERT_FALSE(launched->has_value());
  EXPECT_EQ(launched->error().message(), "浏览器启动中已被停止");
  EXPECT_TRUE(waitUntil([&] { return processesOf("Acc") == 0; }, 5s));
  EXPECT_EQ(manager_->Get("acc"), nullptr);
}

TEST_F(ManagerTest, RunningBrowsersCostNoThreadEach) {
  // The first launch starts the threads every launch shares.
  auto first = launch("a0", "P0");
  ASSERT_TRUE(first);
  // Taken after one launch, so the shared threads are already counted and any later growth must
  // come from the additional browsers.
  const size_t shared = vn::testsupport::threadCount();
  std::vector<std::shared_ptr<Instance>> more;
  for (int i = 1; i <= 6; ++i) more.push_back(launch("a" + std::to_string(i), "P" + std::to_string(i)));
  for (const auto& inst : more) ASSERT_TRUE(inst && becomesAlive(inst->AccountID()));
  // Six more running browsers must add no thread at all; a watcher or stderr reader per browser
  // would show up here.
  EXPECT_EQ(vn::testsupport::threadCount(), shared);

  // Their exits are seen and reported all the same.
  vn::log::ScopedCapture cap;
  for (const auto& inst : more) kill(inst->PID, SIGKILL);
  for (const auto& inst : more) {
    EXPECT_TRUE(waitUntil([&] { return cap->contains(fmt::format("[Chrome] PID {} 退出: signal: killed", inst->PID)); }, 10s));
  }
  // Only a0 was not killed, so it alone may remain listed.
  EXPECT_EQ(manager_->List().size(), 1u);
  EXPECT_EQ(vn::testsupport::threadCount(), shared);
}

TEST_F(ManagerTest, RelaunchOfARunningAccountReturnsTheRunningBrowser) {
  auto first = launch("acc", "Acc");
  ASSERT_TRUE(first && becomesAlive("acc"));
  ASSERT_EQ(processesOf("Acc"), 2u);

  auto again = launch("acc", "Acc");
  // Equality of the shared pointers shows that the very same Instance came back, not a second one
  // describing the same process.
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
  // The process is still alive, so Get and List can only have reacted to the closed port.
  EXPECT_FALSE(inst->cmd->exited());

  // A new launch of the account starts a new browser instead of handing back the old one.
  auto next = launch("acc", "Acc2");
  ASSERT_TRUE(next);
  EXPECT_NE(next->PID, inst->PID);
  EXPECT_TRUE(becomesAlive("acc"));
  // The account id now leads to the new browser, so the old one has to be ended through its own
  // instance.
  ASSERT_TRUE(inst->Kill().has_value());
}

TEST_F(ManagerTest, StopForgetsAtOnceAndEndsTheWholeTree) {
  auto inst = launch("acc", "Acc");
  ASSERT_TRUE(inst && becomesAlive("acc"));
  ASSERT_EQ(processesOf("Acc"), 2u);

  ASSERT_TRUE(manager_->Stop("acc").has_value());
  // Checked without waiting: the account must be forgotten by the time Stop returns, while the
  // processes may take a little longer to go.
  EXPECT_EQ(manager_->Get("acc"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return processesOf("Acc") == 0; }, 5s));
  EXPECT_TRUE(manager_->Stop("acc").has_value());  // nothing left to stop

  auto a = launch("a", "A");
  auto b = launch("b", "B");
  ASSERT_TRUE(a && b && becomesAlive("a") && becomesAlive("b"));
  manager_->StopAll();
  EXPECT_TRUE(manager_->List().empty());
  // Both counts are unsigned, so a sum of zero means that each of them is zero.
  EXPECT_TRUE(waitUntil([&] { return processesOf("A") + processesOf("B") == 0; }, 5s));
}

TEST_F(ManagerTest, ExitWatcherLogsTheExitWithTheBrowsersLastWords) {
  struct Case {
    std::string code;
    std::string line;  // after "PID <pid>"
  };
  // A non-zero status is named in the line, while status 0 is left out. The fake pads its message
  // with spaces and line breaks, so an exact match also shows that stderr is trimmed.
  const Case cases[] = {
      {"3", " 退出: exit status 3 | stderr: fake browser exiting"},
      {"0", " 退出, stderr: fake browser exiting"},
  };
  for (const auto& c : cases) {
    // The capture starts before the launch because this browser exits by itself right after
    // reporting its port; started later, it could miss the line.
    vn::log::ScopedCapture cap;
    // The fake reports its port before it exits, so the launch itself succeeds and the exit is
    // left to the watcher.
    auto inst = launch("acc" + c.code, "Acc", {"--fake-exit=" + c.code});
    ASSERT_TRUE(inst);
    std::string expected = fmt::format("[Chrome] PID {}{}", inst->PID, c.line);
    EXPECT_TRUE(waitUntil([&] { return cap->contains(expected); }, 5s)) << expected;
    EXPECT_EQ(manager_->Get("acc" + c.code), nullptr);
  }
}

TEST_F(ManagerTest, ALongErrorOutputLeavesItsLastLinesInTheProcessLogAndAllOfItToTheSink) {
  struct Saved {
    std::string id, outcome, output;
    int pid = 0;
  };
  std::mutex mu;
  std::vector<Saved> saved;
  struct Case {
    bool sink;
    std::string note;  // after the last lines
  };
  const Case cases[] = {{true, "（仅末 5 行，完整输出见账号日志目录）"}, {false, "（仅末 5 行）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    manager_->SetExitOutputSink(!c.sink ? Manager::ExitOutputSink() : [&](const std::string& id, int pid,
                                                                          const std::string& outcome,
                                                                          const std::string& output) {
      std::lock_guard lk(mu);
      saved.push_back({id, outcome, output, pid});
    });
    vn::log::ScopedCapture cap;
    const std::string id = c.sink ? "noisy" : "quiet";
    auto inst = launch(id, id, {"--fake-noise=40", "--fake-exit=3"});
    ASSERT_TRUE(inst);
    const std::string expected = fmt::format(
        "[Chrome] PID {} 退出: exit status 3 | stderr: noise 37\\nnoise 38\\nnoise 39\\nnoise 40\\n  fake browser exiting{}",
        inst->PID, c.note);
    // The log writes the line breaks as their escapes.
    EXPECT_TRUE(waitUntil([&] { return cap->contains(expected); }, 5s)) << expected;
    EXPECT_FALSE(cap->contains("noise 36")) << "only the last lines";
  }
  std::lock_guard lk(mu);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, "noisy");
  EXPECT_GT(saved[0].pid, 0);
  EXPECT_EQ(saved[0].outcome, "退出: exit status 3");
  EXPECT_TRUE(saved[0].output.starts_with("noise 1\nnoise 2\n")) << saved[0].output;
  EXPECT_TRUE(saved[0].output.ends_with("noise 40\n  fake browser exiting")) << saved[0].output;
}

TEST_F(ManagerTest, ArgumentsFollowTheDocumentedOrderKeepOneRendererAndProfilesArePrivate) {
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
    EXPECT_EQ(args[1], "--remote-debugging-port=0");
    EXPECT_EQ(args[2], "--user-data-dir=" + manager_->ProfilePath(id));
    EXPECT_EQ(args.back(), c.last);
    EXPECT_EQ(std::vector<std::string>(args.end() - 1 - extra.size(), args.end() - 1), extra);
    for (const char* needed :
         {"--no-sandbox", "--password-store=basic", "--no-first-run", "--renderer-process-limit=1"}) {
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

  // Both refused calls must change nothing, since the adoption that follows still needs capture-1
  // to hold its browser.
  EXPECT_FALSE(manager_->Adopt("capture-1", "acc-2"));  // the target already runs a browser
  EXPECT_FALSE(manager_->Adopt("nobody", "acc-1"));
  EXPECT_TRUE(manager_->Adopt("capture-1", "acc-1"));
  EXPECT_EQ(manager_->Get("capture-1"), nullptr);
  // The same Instance moves to the new id and its AccountID changes with it; no browser is
  // restarted.
  EXPECT_EQ(manager_->Get("acc-1"), capture);
  EXPECT_EQ(capture->AccountID(), "acc-1");

  // The adopted browser is stopped under its new id.
  ASSERT_TRUE(manager_->Stop("acc-1").has_value());
  EXPECT_TRUE(waitUntil([&] { return processesOf("cap") == 0; }, 5s));
}

TEST_F(ManagerTest, LeftoversOfAnotherRunAreFoundAndKilledWithTheirTree) {
  // The previous run: a manager of the same data directory whose browsers outlive it here.
  auto previous = NewManager(dir_.path());
  auto leftover = previous->Launch("x", "Acc1", {});
  ASSERT_TRUE(leftover.has_value());
  ScratchDir elsewhere;
  auto foreign = NewManager(elsewhere.path());
  // The same profile name under another data directory: leftovers must be told apart by their full
  // profile path, not by the folder name.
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
  // Four browsers are running, but the foreign one lies outside this data directory and "mine"
  // belongs to this manager, so one leftover remains.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].PID, (*leftover)->PID);
  EXPECT_EQ((*found)[0].Kind, "chrome");
  // The profile was launched as Acc1, but the scan reports its name in lower case.
  EXPECT_EQ((*found)[0].ProfileDir, "acc1");

  vn::log::ScopedCapture cap;
  auto killed = manager_->KillOrphans();
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(*killed, 1);
  EXPECT_TRUE(cap->contains(fmt::format("[Chrome] 已清理遗留实例 PID {}（chrome / acc1）", (*leftover)->PID)));
  EXPECT_TRUE(waitUntil([&] { return processesOf("Acc1") == 0; }, 5s));
  // Two processes here and two for Mine below show that neither the foreign browser nor the
  // manager's own lost its helper.
  EXPECT_EQ(processesMentioning(foreign->ProfilePath("Acc1")).size(), 2u);
  EXPECT_EQ(processesOf("Mine"), 2u);
  EXPECT_NE(manager_->Get("mine"), nullptr);
}

TEST_F(ManagerTest, ALaunchFirstClosesTheKnownLeftoverOfItsProfile) {
  auto previous = NewManager(dir_.path());
  auto leftover = previous->Launch("x", "Acc1", {});
  auto unrelated = previous->Launch("y", "Acc2", {});
  ASSERT_TRUE(leftover.has_value() && unrelated.has_value());
  ASSERT_TRUE(waitUntil([&] { return previous->Get("x") && previous->Get("y"); }, 5s));
  // The scan must come before the launch: it is how this manager learns of browsers that another
  // manager started.
  auto found = manager_->ScanOrphans();
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);

  vn::log::ScopedCapture cap;
  auto inst = launch("acc", "Acc1");  // the leftover is known by its lower-cased name
  ASSERT_TRUE(inst);
  EXPECT_TRUE(cap->contains(fmt::format("[Chrome] 启动前关闭同 profile 的遗留实例 PID {}（acc1）", (*leftover)->PID)));
  EXPECT_TRUE(waitUntil([&] { return (*leftover)->cmd->exited(); }, 5s));
  // Acc2 was found by the same scan, but only the leftover that shares the launched profile may be
  // closed.
  EXPECT_FALSE((*unrelated)->cmd->exited());
}

}  // namespace
}  // namespace vn::chrome
