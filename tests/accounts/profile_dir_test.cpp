/*
 * Checks how an account's profile folder gets its name: a well-shaped uid is used as it stands,
 * and other input falls back to a numbered name. The allocator is built from two callbacks, one
 * listing stored names and one telling whether a folder exists, so the tests need no disk. Names
 * already handed out count as taken too, on one thread or several.
 */
#include "accounts/profile_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "base/log.h"

namespace vn::accounts {
namespace {

TEST(ProfileDir, UidShape) {
  struct Case {
    std::string uid;
    bool accepted;
  };
  // The length limits lie at 1 and 20 digits; "0" is refused although "00" passes, and so are
  // full-width digits.
  const Case cases[] = {
      {"12345", true},  {"1", true},     {"00", true},   {std::string(20, '9'), true}, {"0", false},
      {"", false},      {"12a", false},  {"-1", false},  {std::string(21, '1'), false}, {" 12", false},
      {"１２", false},  {"acc-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUIDDirName(c.uid), c.accepted) << c.uid;
}

TEST(ProfileDir, FallbackSkipsStoredNamesAndExistingFolders) {
  ProfileDirAllocator alloc([] { return std::vector<std::string>{"acc-1", "", "12345", "acc-3"}; },
                            [](const std::string& name) { return name == "acc-2"; });
  log::ScopedCapture cap;
  EXPECT_EQ(alloc.forUID("12345"), "12345");
  EXPECT_EQ(alloc.forUID(std::string(20, '7')), std::string(20, '7'));
  EXPECT_TRUE(cap->lines().empty());

  // acc-1 and acc-3 are stored and acc-2 exists as a folder, so 4 is the first free number.
  EXPECT_EQ(alloc.forUID("12a"), "acc-4");
  EXPECT_TRUE(cap->contains("[账号] uid \"12a\" 形状异常，profile 目录回退 acc-4"));
  // Each further fallback gets a name of its own, even though none of them was stored yet.
  EXPECT_EQ(alloc.forUID("0"), "acc-5");
  EXPECT_EQ(alloc.forUID(""), "acc-6");
  EXPECT_TRUE(cap->contains("[账号] uid \"\" 形状异常，profile 目录回退 acc-6"));
  EXPECT_EQ(alloc.allocate(), "acc-7");
}

TEST(ProfileDir, ConcurrentAllocationsNeverShareAName) {
  ProfileDirAllocator alloc([] { return std::vector<std::string>{"acc-2"}; }, [](const std::string&) { return false; });
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::vector<std::string>> got(kThreads);
  {
    // The jthreads join when this block ends, so got is complete before it is read below. Each
    // thread appends only to its own vector and needs no lock.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) got[t].push_back(alloc.allocate());
      });
    }
  }
  std::set<std::string> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_FALSE(all.contains("acc-2"));
}

}  // namespace
}  // namespace vn::accounts
