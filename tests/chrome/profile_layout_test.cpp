/*
 * Checks the handling of profile folders on disk: when a browser's singleton lock counts as left
 * over, which files a lock cleanup takes away, and which names a profile removal accepts. The lock
 * rule is first tried as a pure function with a made-up set of live processes, then through a
 * manager working on real links and real process ids. The removal test plants folders around the
 * profile roots, runs accepted and refused names, and looks at the planted folders again at the
 * end.
 */
#include "chrome/profile_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/scratch_dir.h"
#include "chrome/manager.h"
#include "platform/process.h"
#include "platform/process_query.h"

namespace vn::chrome {
namespace {

namespace fs = std::filesystem;
using vn::testing::ScratchDir;

TEST(ProfileLayoutTest, SingletonLockIsStaleUnlessALiveLocalProcessHoldsIt) {
  std::set<int> alive = {123, 77};
  auto isAlive = [&](int pid) { return alive.contains(pid); };
  struct Case {
    std::string target;
    bool stale;
  };
  // A lock names its holder as host, "-", pid. "my-box-77" on host "my-box" is held by the live
  // pid 77, so the host part may itself contain a dash. A dead pid, a foreign host, trailing text
  // after the number or a missing number makes the lock stale.
  const Case cases[] = {
      {"box-123", false},
      {"box-124", true},
      {"other-123", true},
      {"my-box-77", false},  // the host name itself may contain "-"
      {"my-box-77x", true},
      {"box-", true},
      {"box", true},
      {"", true},
  };
  for (const auto& c : cases) {
    std::string host = c.target.starts_with("my-box") ? "my-box" : "box";
    EXPECT_EQ(singletonLockIsStale(c.target, host, isAlive), c.stale) << c.target;
  }
}

// Gives the id of a process that has already ended. The wait comes before the id is handed out, so
// that the process is finished and reaped and no longer counts as alive.
int deadPid() {
  auto p = platform::Process::start({.executable = "true"});
  EXPECT_TRUE(p.has_value());
  (*p)->wait();
  return (*p)->pid();
}

TEST(ProfileLayoutTest, CleanProfileLocksLeavesALiveBrowsersLockAlone) {
  ScratchDir dir;
  auto m = NewManager(dir.path());
  std::string host = platform::localHostName();
  ASSERT_FALSE(host.empty());
  struct Case {
    std::string lockTarget;  // empty: no lock at all
    bool kept;
  };
  // The third row puts this test's own live pid under a foreign host name, which shows that a live
  // pid alone does not keep a lock. In the last row there is no lock, and the cookie and socket
  // links are still cleared.
  const Case cases[] = {
      {host + "-" + std::to_string(getpid()), true},
      {host + "-" + std::to_string(deadPid()), false},
      {"another-machine-" + std::to_string(getpid()), false},
      {"", false},
  };
  for (const auto& c : cases) {
    fs::path profile = m->ProfilePath("p");
    // The rows share the profile "p", so links left by the previous row must go first;
    // create_symlink fails on an existing name.
    fs::remove_all(profile);
    fs::create_directories(profile);
    if (!c.lockTarget.empty()) fs::create_symlink(c.lockTarget, profile / "SingletonLock");
    fs::create_symlink("/tmp/.org.chromium.Chromium.x/SingletonCookie", profile / "SingletonCookie");
    fs::create_symlink("/tmp/.org.chromium.Chromium.x/SingletonSocket", profile / "SingletonSocket");
    std::ofstream(profile / "Preferences") << "{}";

    m->CleanProfileLocks("p");
    for (const char* name : {"SingletonCookie", "SingletonSocket"}) {
      // is_symlink looks at the link itself. fs::exists would follow it to a target that need not
      // exist, and would report a kept link as gone.
      EXPECT_EQ(fs::is_symlink(profile / name), c.kept) << c.lockTarget << " " << name;
    }
    EXPECT_EQ(fs::is_symlink(profile / "SingletonLock"), c.kept && !c.lockTarget.empty()) << c.lockTarget;
    EXPECT_TRUE(fs::exists(profile / "Preferences"));
  }
}

TEST(ProfileLayoutTest, RemovalStaysStrictlyInsideTheProfileRoot) {
  ScratchDir dir;
  // The data folder sits one level below the scratch folder, so "../../outside" from a profile
  // root still lands inside the scratch folder, on the planted "outside".
  std::string data = dir / "data";
  auto m = NewManager(data);
  fs::path chromeRoot = m->ProfileRootFor("chrome");
  fs::path edgeRoot = m->ProfileRootFor("edge");
  // Things that must survive every refused removal.
  for (const fs::path& p : {chromeRoot / "keep", edgeRoot / "keep", fs::path(data) / "desktop",
                            fs::path(data) / "chrome-profiles-evil", fs::path(dir.path()) / "outside"}) {
    fs::create_directories(p);
    std::ofstream(p / "file") << "x";
  }

  struct Case {
    std::string kind;
    std::string name;
    bool refused;
  };
  const Case cases[] = {
      {"chrome", "..", true},
      {"chrome", "", true},
      {"chrome", ".", true},
      {"chrome", "../desktop", true},
      {"chrome", "../chrome-profiles-evil", true},
      {"chrome", "../../outside", true},
      {"chrome", "a/../../desktop", true},
      {"edge", "../chrome-profiles/keep", true},
      {"chrome", dir.path() + "/outside", true},
      {"chrome", "missing", false},
      {"chrome", "acc", false},
      {"edge", "Acc 2", false},
  };
  for (const auto& c : cases) {
    fs::path target = fs::path(m->ProfileRootFor(c.kind)) / c.name;
    if (!c.refused) {
      fs::create_directories(target / "Default");
      std::ofstream(target / "Default" / "Cookies") << "x";
    }
    // Taken away again after the shared setup, so this row removes a profile that does not exist
    // and still expects success.
    if (c.name == "missing") fs::remove_all(target);
    auto r = m->RemoveProfileIn(c.kind, c.name);
    if (c.refused) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), "路径越界，拒绝删除");
    } else {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
      EXPECT_FALSE(fs::exists(target)) << c.name;
    }
  }
  for (const fs::path& p : {chromeRoot / "keep", edgeRoot / "keep", fs::path(data) / "desktop",
                            fs::path(data) / "chrome-profiles-evil", fs::path(dir.path()) / "outside"}) {
    EXPECT_TRUE(fs::exists(p / "file")) << p;
  }

  // The same name under both kinds: one call has to clear both folders before ProfileExists turns
  // false.
  fs::create_directories(chromeRoot / "both");
  fs::create_directories(edgeRoot / "both");
  EXPECT_TRUE(m->ProfileExists("both"));
  ASSERT_TRUE(m->RemoveProfileEverywhere("both").has_value());
  EXPECT_FALSE(m->ProfileExists("both"));
}

}  // namespace
}  // namespace vn::chrome
