// Whether a browser has let go of a profile folder: its own process reaped, and no process
// naming the folder as its --user-data-dir.
#include "chrome/profile_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/scratch_dir.h"
#include "platform/process.h"

namespace vn::chrome {
namespace {

using namespace std::chrono_literals;

class ProfileReleaseTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::Process> spawn(std::vector<std::string> args) {
    auto p = platform::Process::start({.executable = "/bin/bash", .args = std::move(args), .dieWithProgram = true});
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return nullptr;
    processes.push_back(*p);
    return *p;
  }
  void TearDown() override {
    for (auto& p : processes) p->killTree();
    for (auto& p : processes) p->wait();
  }

  vn::testing::ScratchDir dir;
  std::vector<std::shared_ptr<platform::Process>> processes;
};

TEST_F(ProfileReleaseTest, AProfileIsReleasedOnceItsBrowserIsReapedAndNoProcessNamesIt) {
  const std::string separate = dir / "p1", slashed = dir / "p2", rewritten = dir / "p3", spaced = dir / "with space";
  auto browser = spawn({"-c", "sleep 30 & wait", "chromium", "--user-data-dir=" + separate});
  spawn({"-c", "sleep 30 & wait", "chromium", "--type=renderer", "--user-data-dir=" + slashed + "/"});
  // A helper that rewrote its argument area into one element.
  spawn({"-c", "exec -a \"$0\" sleep 30", "chromium --type=utility --user-data-dir=" + rewritten + " --lang=en"});
  spawn({"-c", "sleep 30 & wait", "chromium", "--user-data-dir=" + spaced});
  ASSERT_EQ(processes.size(), 4u);

  // exec replaces the shell a moment after the start.
  std::unordered_set<std::string> inUse;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    inUse = profilesInUseByProcesses().value_or(std::unordered_set<std::string>{});
  } while (!inUse.contains(rewritten) && std::chrono::steady_clock::now() < deadline);
  for (const auto& p : {separate, slashed, rewritten, spaced}) EXPECT_TRUE(inUse.contains(p)) << p;
  EXPECT_FALSE(inUse.contains(dir / "p"));

  EXPECT_FALSE(waitProfileReleased(separate, nullptr, 200ms));
  // The browser's own process counts until it has been reaped, whatever profile is asked about.
  EXPECT_FALSE(waitProfileReleased(dir / "unused", browser, 200ms));
  EXPECT_TRUE(waitProfileReleased(dir / "unused", nullptr, 200ms));

  for (auto& p : processes) p->killTree();
  EXPECT_TRUE(waitProfileReleased(separate, browser, 5s));
  for (const auto& p : {slashed, rewritten, spaced}) EXPECT_TRUE(waitProfileReleased(p, nullptr, 5s)) << p;
  EXPECT_TRUE(browser->exited());
}


}  // namespace
}  // namespace vn::chrome
