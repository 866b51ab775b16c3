/*
 * Tests the clean-up of temporary files that an interrupted atomic write can leave behind. The
 * first test fixes which names count as temporary, and the second runs a removal over a folder
 * mixing real leftovers with near misses. The rule throughout is that a file in doubt stays, since
 * the same folder holds user data. A folder that does not exist counts as nothing to do.
 */
#include "base/stale_temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

// The star stands for a run of one to ten decimal digits, with the text around it matched exactly.
// 4294967295 has ten digits and passes, while 12345678901 has eleven and fails. "1.2" and
// "2024-05-01" fail because they contain other characters. A pattern without a star matches just
// itself.
TEST(StaleTempFiles, NamesMatchOnlyWhatTheAtomicWriterCreates) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"accounts-1.tmp", "accounts-*.tmp", true},
      {"accounts-0.tmp", "accounts-*.tmp", true},
      {"accounts-4294967295.tmp", "accounts-*.tmp", true},
      {"settings.json.2840312.tmp", "settings.json.*.tmp", true},
      {"accounts-12345678901.tmp", "accounts-*.tmp", false},  // more digits than a 32-bit number has
      {"accounts-.tmp", "accounts-*.tmp", false},
      {"accounts-12a.tmp", "accounts-*.tmp", false},
      {"accounts--1.tmp", "accounts-*.tmp", false},
      {"accounts-1.tmp.bak", "accounts-*.tmp", false},
      {"old-accounts-1.tmp", "accounts-*.tmp", false},
      {"accounts.json", "accounts-*.tmp", false},
      {"settings.json", "settings.json.*.tmp", false},
      {"settings.json.tmp", "settings.json.*.tmp", false},
      {"settings.json.1.2.tmp", "settings.json.*.tmp", false},
      {"settings.json.2024-05-01.bak", "settings.json.*.tmp", false},
      {"fixed.tmp", "fixed.tmp", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isAtomicWriteTempName(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(StaleTempFiles, RemovesOnlyMatchingFilesDirectlyInTheFolder) {
  testing::ScratchDir dir;
  testing::ScratchDir outside;
  auto write = [](const std::string& path) { std::ofstream(path) << "x"; };
  // Keep this list sorted, because it is compared with the sorted result of the removal.
  const std::vector<std::string> stale = {"accounts-1.tmp", "accounts-4294967295.tmp", "settings.json.77.tmp"};
  // Near misses: the real targets, a name without a number, and temporary names with something
  // added at the end.
  const std::vector<std::string> kept = {"accounts.json", "settings.json", "notes.tmp", "accounts-1.tmp.keep",
                                          "settings.json.77.tmp.bak"};
  for (const auto& name : stale) write(dir / name);
  for (const auto& name : kept) write(dir / name);
  fs::create_directories(dir / "chrome-profiles");
  write(dir / "chrome-profiles/accounts-3.tmp");  // not the data directory itself
  fs::create_directories(dir / "accounts-4.tmp");  // a folder, not a file the writer made
  write(outside / "target");
  // The link's own name matches, but it points outside the folder. Neither the link nor its target
  // may be removed.
  fs::create_symlink(outside / "target", dir / "accounts-5.tmp");

  auto r = removeStaleTempFiles(dir.path(), {"accounts-*.tmp", "settings.json.*.tmp"});
  ASSERT_TRUE(r) << r.error().message();
  std::vector<std::string> removed = r->removed;
  // The order of removal is not part of the contract, so the names are sorted first.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, stale);
  EXPECT_TRUE(r->failures.empty());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / "chrome-profiles/accounts-3.tmp"));
  EXPECT_TRUE(fs::is_directory(dir / "accounts-4.tmp"));
  // is_symlink looks at the link itself, where exists would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(dir / "accounts-5.tmp"));
  EXPECT_TRUE(fs::exists(outside / "target"));

  // A second run reports no removals, although the folder and the link with matching names are
  // still there.
  auto again = removeStaleTempFiles(dir.path(), {"accounts-*.tmp", "settings.json.*.tmp"});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->removed.empty());
}

TEST(StaleTempFiles, AMissingFolderHasNothingToRemove) {
  testing::ScratchDir dir;
  // The result is a success with two empty lists, not an error, so a first start needs no special
  // case.
  auto r = removeStaleTempFiles(dir / "never-made", {"accounts-*.tmp"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->removed.empty() && r->failures.empty());
}

}  // namespace
}  // namespace vn
