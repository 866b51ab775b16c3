/*
 * Checks how the program settles on its data folder and derives a single-instance name from it. An
 * override taken from the arguments comes first, then a data folder beside the program, then one a
 * level up, and last the one under the working directory. Paths are cleaned before they are
 * returned or hashed, so different spellings of one folder give one identity. The tests are tables
 * of inputs and expected results; only the folder search needs real directories.
 */
#include "app/startup_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/scratch_dir.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using vn::testing::ScratchDir;

TEST(DataDirOverride, FirstMatchingFormWins) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::string want;
  };
  // A match with an empty value still ends the search: "--data-dir=" followed by "--data-dir
  // /later" gives "", not "/later". The separate form takes the next argument as it stands, even
  // one that starts with a dash, and gives "" when nothing follows. Only the first = splits, so
  // "--data-dir=a=b" gives "a=b".
  const Case cases[] = {
      {{}, ""},
      {{"-data-dir", "/a", "--data-dir=/b"}, "/a"},
      {{"--data-dir=/b", "-data-dir", "/a"}, "/b"},
      {{"-data-dir=/c"}, "/c"},
      {{"--data-dir", "-looks-like-a-flag"}, "-looks-like-a-flag"},
      {{"-v", "--data-dir"}, ""},
      {{"--data-dir="}, ""},
      {{"-data-dir="}, ""},
      {{"--data-dir=", "--data-dir", "/later"}, ""},
      {{"--data", "/x", "-datadir=/y", "data-dir=/z"}, ""},
      {{"--data-dir=a=b"}, "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataDirOverride(c.args), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(CleanPath, RemovesDotsRepeatsAndTrailingSeparators) {
  // Cleaning works on the text alone, and these folders need not exist. A ".." cancels the name
  // before it, is dropped at the root, and stays when a relative path has nothing left to cancel:
  // "a/../.." becomes "..".
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/", "/a/b"}, {"/a//b/./c/..", "/a/b"}, {"/..", "/"},   {"/", "/"}, {"", "."},
      {"a/../..", ".."}, {"./a", "a"},             {"/a/b/../../..", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(ResolveDataDir, OverrideThenBesideTheProgramThenOneUpThenWorkingDirectory) {
  ScratchDir root;
  fs::create_directories(root / "up/bin");
  fs::create_directories(root / "up/data");
  // This tree has a data folder at both levels, so the case proves that the one beside the program
  // wins.
  fs::create_directories(root / "beside/bin/data");
  fs::create_directories(root / "beside/data");
  fs::create_directories(root / "file/bin");
  std::ofstream(root / "file/bin/data") << "not a folder";
  fs::create_directories(root / "none/bin");
  // The last resort is returned whether or not that folder exists; the test never creates it.
  std::string cwdData = (fs::current_path() / "data").string();

  struct Case {
    std::string name, override, exe, want;
  };
  // No file called prog is ever created, because the search uses only the program's path.
  const Case cases[] = {
      {"override wins and is cleaned", root / "x/./y/", root / "up/bin/prog", root / "x/y"},
      {"relative override is made absolute", "rel/dir", root / "up/bin/prog", (fs::current_path() / "rel/dir").string()},
      {"beside the program", "", root / "beside/bin/prog", root / "beside/bin/data"},
      {"one level up, written without ..", "", root / "up/bin/prog", root / "up/data"},
      {"a file named data does not count", "", root / "file/bin/prog", cwdData},
      {"no data folder anywhere", "", root / "none/bin/prog", cwdData},
      {"program path unknown", "", "", cwdData},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveDataDir(c.override, c.exe), c.want) << c.name;
}

TEST(SingleInstanceID, SameFolderSameIdentity) {
  // FNV-1a 64 reference vector: "a" hashes to af63dc4c8601ec8c.
  EXPECT_EQ(singleInstanceID("a", false), "vn-desktop-af63dc4c8601ec8c");
  // The reference value above is the hash of the single letter a, so a relative path is hashed as
  // cleaned, without being made absolute.
  EXPECT_EQ(singleInstanceID("a/", false), singleInstanceID("a", false));
  EXPECT_EQ(singleInstanceID("/srv/vn/data/", false), singleInstanceID("/srv/vn/./data", false));
  EXPECT_EQ(singleInstanceID("/srv/vn/x/../data", false), singleInstanceID("/srv/vn/data", false));
  EXPECT_NE(singleInstanceID("/srv/vn/data", false), singleInstanceID("/srv/vn/data2", false));

  // Folders that differ only in case are one folder only where the file system ignores case.
  EXPECT_NE(singleInstanceID("/srv/VN/Data", false), singleInstanceID("/srv/vn/data", false));
  EXPECT_EQ(singleInstanceID("/srv/VN/Data/", true), singleInstanceID("/srv/vn/data", true));
  // Case folding has to reach beyond ASCII, here to accented Latin and Cyrillic letters.
  EXPECT_EQ(singleInstanceID("/home/ÉLODIE/Данные", true), singleInstanceID("/home/élodie/данные", true));
  EXPECT_EQ(singleInstanceID("/数据/A", true), singleInstanceID("/数据/a", true));
  // Holds on every platform: the two identities must match exactly when kPathsIgnoreCase is true.
  EXPECT_EQ(singleInstanceID("/srv/VN/Data", kPathsIgnoreCase) == singleInstanceID("/srv/vn/data", kPathsIgnoreCase),
            kPathsIgnoreCase);
}

}  // namespace
}  // namespace vn::app
