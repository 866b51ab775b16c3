#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/scratch_dir.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to compare as a plain list.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesReplacesAndLeavesOnlyTheTarget) {
  testing::ScratchDir dir;
  std::string target = dir / "nested/deeper/accounts.json";
  AtomicWriteOptions opt;
  opt.mode = 0600;
  opt.tempPattern = "accounts-*.tmp";
  ASSERT_TRUE(writeFileAtomic(target, "first", opt));
  ASSERT_TRUE(writeFileAtomic(target, std::string("second\0binary", 13), opt));

  auto got = readFile(target);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::string("second\0binary", 13));
  EXPECT_EQ(namesIn(dir / "nested/deeper"), std::vector<std::string>{"accounts.json"});
#ifndef _WIN32  // Windows files have no permission bits
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "nested").c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
#endif
}

TEST(AtomicFile, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
  testing::ScratchDir dir;
  // A non-empty folder cannot be replaced by a file.
  std::string target = dir / "taken";
  fs::create_directories(target + "/inside");
  auto r = writeFileAtomic(target, "data", {.mode = 0644, .tempPattern = "taken-*.tmp", .createDir = true});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("rename "), std::string::npos) << r.error().message();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_directory(target + "/inside"));
}

TEST(AtomicFile, FolderThroughARegularFileFails) {
  testing::ScratchDir dir;
  // The unnamed stream closes at the end of the statement, so the file exists before the write
  // below.
  std::ofstream(dir / "plain") << "x";
  auto r = writeFileAtomic(dir / "plain/sub/file.json", "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mkdir " + (dir / "plain") + ": not a directory");
  auto m = makeDirs(dir / "plain");
  EXPECT_FALSE(m);
}

TEST(AtomicFile, ReadFileTellsMissingFromOtherFailures) {
  testing::ScratchDir dir;
  auto missing = readFile(dir / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(errNotExist()));
  EXPECT_EQ(missing.error().message(), "open " + (dir / "absent.json") + ": no such file or directory");

  auto folder = readFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().is(errNotExist()));

  // An empty file is a success holding an empty string, distinct from the error for a missing one.
  ASSERT_TRUE(writeFileAtomic(dir / "empty", ""));
  auto empty = readFile(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(AtomicFile, TemporaryNamesAreUniqueUnderConcurrency) {
  testing::ScratchDir dir;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      // Each thread writes its own letter, 'a' to 'h', so a mixture of two writers would show up
      // in the count below.
      for (int i = 0; i < 50; ++i)
        if (!writeFileAtomic(dir / "shared.json", std::string(1000, char('a' + t)), {.tempPattern = "shared-*.tmp"}))
          ++failures;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  auto got = readFile(dir / "shared.json");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1000u);
  EXPECT_EQ(std::count(got->begin(), got->end(), (*got)[0]), 1000);  // one writer's whole content
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shared.json"});
}

}  // namespace
}  // namespace vn
