// Asset search, content and manifest checks, the strict folder check and the injection version,
// on real files in a scratch folder laid out like an installation (data directory, package
// folder, program folder inside a source tree, sibling checkout).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "base/hash.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "inject/program_path.h"

namespace vn::inject {
namespace {

namespace fs = std::filesystem;

// Replaces a file that already exists. Binary mode keeps the bytes equal to those the digests are
// made from, and the temporary stream closes at the end of the statement, so a read that follows
// sees the whole content.
void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// size bytes of filler with the marker and a tag that names where the file lies.
std::string assetText(std::string_view marker, std::string_view tag, size_t size = 2048) {
  std::string s = "/* " + std::string(tag) + " */ " + std::string(marker) + "\n";
  // Pads with spaces and never cuts: a text longer than size stays whole. The default of 2048 lies
  // well above the 1024 bytes the content check asks for.
  s.resize(std::max(size, s.size()), ' ');
  return s;
}

std::string manifestFor(std::initializer_list<std::pair<std::string, std::string>> files,
                        std::string_view injectVersion = "") {
  // Names, digests and version go into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  std::string out = R"({"product":"vn-inject","version":"9","injectVersion":")" + std::string(injectVersion) + R"(","files":{)";
  bool first = true;
  for (const auto& [name, digest] : files) {
    out += (first ? "" : ",") + ("\"" + name + "\":\"" + digest + "\"");
    first = false;
  }
  return out + "}}";
}

// Sets a variable, or removes it when given no value, and puts the earlier state back at the end
// of its scope. Several objects for the same name must end in reverse order of creation, as locals
// do, or an older value would be restored last. The name is kept as a pointer, so it has to
// outlive the object; the tests pass literals.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string, because the pointer from getenv may become invalid once setenv or
    // unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// <root>/env/game-panel.js            the environment variable's file
// <root>/data/desktop/pkg/assets       installed package
// <root>/tree/build/x/prog             the "program"; assets beside it in build/x/assets
// <root>/tree                          source tree (CMakeLists.txt + assets)
// <root>/vn-desktop/assets             checkout beside the data directory
class AssetSearchTest : public ::testing::Test {
 protected:
  // The order of these members matters: each path is built from the ones above it, and the scratch
  // folder has to exist first.
  testing::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path envFile = root / "env" / "game-panel.js";
  fs::path dataDir = root / "data";
  fs::path pkgDir = dataDir / "desktop" / "pkg" / "assets";
  fs::path besideDir = root / "tree" / "build" / "x" / "assets";
  fs::path treeDir = root / "tree" / "assets";
  fs::path siblingDir = root / "vn-desktop" / "assets";

  // A source tree is a folder with CMakeLists.txt and assets/.
  void SetUp() override {
    writeFile(root / "tree" / "CMakeLists.txt", "project(x)\n");
    fs::create_directories(treeDir);
  }

  // The search for shipped assets starts from this path. Nothing creates the file itself.
  ScopedProgramPathOverride program{root / "tree" / "build" / "x" / "prog"};
  // Removes the three variables for the duration of a test, so that values from the developer's
  // own shell cannot add a candidate. A test that needs one sets it again in a narrower scope.
  EnvVar panelEnv{"VN_PANEL_JS", std::nullopt};
  EnvVar libEnv{"VN_LIB_JS", std::nullopt};
  EnvVar tasksEnv{"VN_TASKS_JSON", std::nullopt};
};

TEST_F(AssetSearchTest, CandidatesInSearchOrder) {
  EnvVar env("VN_PANEL_JS", envFile.string());
  // The list names the places to look, whether or not a file is there: none of these files exists
  // in this test.
  EXPECT_EQ(assetPaths(dataDir, "VN_PANEL_JS", "game-panel.js"),
            (std::vector<fs::path>{envFile, pkgDir / "game-panel.js", besideDir / "game-panel.js",
                                   treeDir / "game-panel.js", siblingDir / "game-panel.js"}));
  // Without a data directory the installed package and the sibling checkout both drop out, since
  // both are derived from it.
  EXPECT_EQ(assetPaths("", "VN_PANEL_JS", "game-panel.js"),
            (std::vector<fs::path>{envFile, besideDir / "game-panel.js", treeDir / "game-panel.js"}));
  {
    // An unknown program path removes the folder beside the program and the source tree, and
    // leaves the candidates that come from the variable and the data directory.
    ScopedProgramPathOverride unknown{fs::path()};
    EXPECT_EQ(assetPaths(dataDir, "VN_PANEL_JS", "game-panel.js"),
              (std::vector<fs::path>{envFile, pkgDir / "game-panel.js", siblingDir / "game-panel.js"}));
    EXPECT_EQ(ShippedAssetsDir(), fs::path());
  }
  // A variable that is set but empty counts as not set, so the list starts with the installed
  // package.
  EnvVar empty("VN_PANEL_JS", "");
  EXPECT_EQ(assetPaths(dataDir, "VN_PANEL_JS", "game-panel.js").front(), pkgDir / "game-panel.js");
  // The override from the inner block has ended, so the fixture's program path applies again. The
  // folder beside the program is returned although nothing has created it.
  EXPECT_EQ(ShippedAssetsDir(), besideDir);
}

TEST_F(AssetSearchTest, FirstAcceptableCandidateWinsAndEarlierOnesAreNoted) {
  // What lies at a candidate's place. Each state except good is rejected for a different reason:
  // no file, under the minimum size, the marker of another asset, or a digest that differs from
  // the manifest beside it.
  enum State { missing, good, tooShort, noMarker, tampered };
  struct Case {
    const char* name;
    State env, pkg, beside, tree, sibling;
    const char* winner;
    std::vector<std::string> notes;  // reasons of the rejected candidates before the winner
  } cases[] = {
      {"explicit file wins", good, good, good, good, good, "env", {}},
      {"500-byte explicit file falls through", tooShort, good, good, good, good, "pkg", {"内容不合格"}},
      {"installed beats shipped", missing, good, good, good, good, "pkg", {"读不到"}},
      {"shipped when nothing installed", missing, missing, good, good, good, "beside", {"读不到", "读不到"}},
      {"tampered package is skipped", missing, tampered, good, good, good, "beside",
       {"读不到", "sha256 与 manifest 不符（资源包被改动过？）"}},
      {"source tree during development", noMarker, missing, missing, good, good, "tree",
       {"内容不合格", "读不到", "读不到"}},
      {"checkout beside the data directory", missing, missing, missing, missing, good, "sibling",
       {"读不到", "读不到", "读不到", "读不到"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty places. The tree's assets folder is made again at once because a
    // source tree is recognised by it together with CMakeLists.txt, which stays.
    fs::remove_all(root / "env");
    fs::remove_all(root / "data");
    fs::remove_all(besideDir);
    fs::remove_all(treeDir);
    fs::create_directories(treeDir);
    fs::remove_all(siblingDir);
    // In search order: the index ties a place to its tag and, further down, to its note.
    const std::pair<fs::path, State> places[] = {
        {envFile, c.env}, {pkgDir / "game-panel.js", c.pkg}, {besideDir / "game-panel.js", c.beside},
        {treeDir / "game-panel.js", c.tree}, {siblingDir / "game-panel.js", c.sibling}};
    const char* tags[] = {"env", "pkg", "beside", "tree", "sibling"};
    for (size_t i = 0; i < std::size(places); ++i) {
      const auto& [path, state] = places[i];
      switch (state) {
        case missing: break;
        // The tag goes into the content, so the text that comes back tells which place won.
        case good: writeFile(path, assetText("__VN_PANEL", tags[i])); break;
        case tooShort: writeFile(path, assetText("__VN_PANEL", tags[i], 500)); break;
        case noMarker: writeFile(path, assetText("__VN_LIB", tags[i])); break;
        case tampered:
          // Size and marker are fine here, so only the digest, taken from a different text, can
          // reject this file.
          writeFile(path, assetText("__VN_PANEL", tags[i]));
          writeFile(path.parent_path() / "manifest.json",
                    manifestFor({{"game-panel.js", sha256Hex(assetText("__VN_PANEL", "original"))}}));
          break;
      }
    }
    // Set in every case, even when the file is missing, so the explicit path is always a candidate
    // and leaves a note when it cannot be read.
    EnvVar env("VN_PANEL_JS", envFile.string());
    auto resolved = resolveAsset(dataDir, "VN_PANEL_JS", "game-panel.js", "__VN_PANEL");
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_NE(resolved->content.find(std::string("/* ") + c.winner + " */"), std::string::npos) << resolved->content.substr(0, 20);
    // ASSERT, because the loop below indexes both lists together.
    ASSERT_EQ(resolved->notes.size(), c.notes.size());
    for (size_t i = 0; i < c.notes.size(); ++i) {
      // rfind with position 0 asks whether the note begins with the path. Every rejected candidate
      // before the winner leaves one note, so note i belongs to place i.
      EXPECT_EQ(resolved->notes[i].rfind(places[i].first.string(), 0), 0u) << resolved->notes[i];
      EXPECT_NE(resolved->notes[i].find(c.notes[i]), std::string::npos) << resolved->notes[i];
    }
  }
}

TEST_F(AssetSearchTest, ContentCheck) {
  // The limit is 1024 bytes inclusive, and the marker may stand anywhere in the content: in the
  // third case it starts at byte 1500.
  struct Case {
    std::string content;
    bool passes;
  } cases[] = {
      {assetText("__VN_PANEL", "x", 1024), true},
      {assetText("__VN_PANEL", "x", 1023), false},
      {std::string(1500, ' ') + "__VN_PANEL", true},  // marker only after the first kilobyte
      {assetText("__vn_panel", "x"), false},         // the marker is case-sensitive
      {std::string(4096, 'x'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contentPasses(c.content, "__VN_PANEL"), c.passes) << c.content.size();
    // The same content goes through the whole search as well. No other candidate has a file, so
    // the search succeeds exactly when the check passes.
    writeFile(pkgDir / "game-panel.js", c.content);
    EXPECT_EQ(resolveAsset(dataDir, "VN_PANEL_JS", "game-panel.js", "__VN_PANEL").has_value(), c.passes);
  }
}

TEST_F(AssetSearchTest, ManifestCheckOfOneCandidate) {
  const std::string lib = assetText("__VN_LIB", "pkg");
  std::string upper = sha256Hex(lib);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::optional<std::string> manifest;
    std::string note;  // empty: accepted
  } cases[] = {
      {std::nullopt, ""},
      {manifestFor({{"lib.built.js", sha256Hex(lib)}}), ""},
      {manifestFor({{"lib.built.js", upper}}), ""},
      {manifestFor({{"game-panel.js", sha256Hex(lib)}}), "（manifest.json 里没有 lib.built.js 的记录）"},
      {manifestFor({{"lib.built.js", sha256Hex("other")}}), "（sha256 与 manifest 不符（资源包被改动过？））"},
      {"{\"files\": [1, 2]}", "（manifest.json 解析失败: files 应为对象）"},
      {"{\"files\": {\"lib.built.js\": 5}}", "（manifest.json 解析失败: files.lib.built.js 应为文本）"},
      {"not json", "（manifest.json 解析失败: 不是 JSON）"},
  };
  ScopedProgramPathOverride unknown{fs::path()};
  for (const auto& c : cases) {
    fs::remove_all(root / "data");
    writeFile(pkgDir / "lib.built.js", lib);
    if (c.manifest) writeFile(pkgDir / "manifest.json", *c.manifest);
    auto resolved = resolveAsset(dataDir, "VN_LIB_JS", "lib.built.js", "__VN_LIB");
    if (c.note.empty()) {
      ASSERT_TRUE(resolved) << resolved.error().message();
      EXPECT_EQ(resolved->path, pkgDir / "lib.built.js");
      continue;
    }
    ASSERT_FALSE(resolved);
    EXPECT_NE(resolved.error().message().find((pkgDir / "lib.built.js").string() + c.note), std::string::npos)
        << resolved.error().message();
  }
}

TEST_F(AssetSearchTest, AllCandidatesMissingListsEveryPath) {
  EnvVar env("VN_TASKS_JSON", (root / "nowhere" / "tasks.json").string());
  auto resolved = resolveAsset(dataDir, "VN_TASKS_JSON", "tasks.json", "\"tasks\"");
  ASSERT_FALSE(resolved);
  // Rebuilds the list from assetPaths, so the message has to name every candidate in search order,
  // joined by full-width semicolons.
  std::string tried;
  for (const auto& p : assetPaths(dataDir, "VN_TASKS_JSON", "tasks.json")) {
    tried += (tried.empty() ? "" : "；") + p.string() + "（读不到）";
  }
  EXPECT_EQ(resolved.error().message(),
            "注入产物缺失：tasks.json。开发时跑 node vn-inject/build/index.js all 重建；发布版请确认 exe 同级 "
            "assets/ 目录完整。找过：" + tried);
  // Makes sure that the comparison above covered all five places and did not pass on a shorter
  // list.
  EXPECT_EQ(assetPaths(dataDir, "VN_TASKS_JSON", "tasks.json").size(), 5u);
}

TEST_F(AssetSearchTest, SourceDescriptionGivesWholeKibibytes) {
  // The size is divided by 1024 and the rest dropped: 2047 bytes still read as 1KB and 2048 as
  // 2KB. All sizes are at least 1024, or the content check would refuse the file.
  for (auto [size, kib] : {std::pair{10240, 10}, {1535, 1}, {2047, 1}, {2048, 2}}) {
    writeFile(pkgDir / "tasks.json", assetText("\"tasks\"", "pkg", size));
    auto loaded = LoadTasksJSON(dataDir);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->source, "磁盘 " + (pkgDir / "tasks.json").string() + " " + std::to_string(kib) + "KB");
  }
  // A relative explicit path is reported in its absolute form.
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the assertion,
  // because a failing ASSERT returns at once and would leave later tests inside the scratch
  // folder.
  fs::current_path(root);
  EnvVar env("VN_TASKS_JSON", "data/desktop/pkg/assets/tasks.json");
  // With no data directory the package can be reached only through the relative path. The file is
  // the one from the last round above, hence 2KB.
  auto loaded = LoadTasksJSON("");
  fs::current_path(cwd);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, "磁盘 " + (pkgDir / "tasks.json").string() + " 2KB");
}

TEST_F(AssetSearchTest, StartPreconditionAndReport) {
  writeFile(pkgDir / "game-panel.js", assetText("__VN_PANEL", "pkg"));
  // With the program path unknown only the data directory counts, where the panel exists and the
  // library does not yet.
  ScopedProgramPathOverride unknown{fs::path()};
  auto check = CheckAssets(dataDir);
  ASSERT_FALSE(check);
  // The message begins with the missing file's name. The panel was found, so the library is the
  // one reported.
  EXPECT_EQ(check.error().message().rfind("注入产物缺失：lib.built.js。", 0), 0u) << check.error().message();

  writeFile(pkgDir / "lib.built.js", assetText("__VN_LIB", "pkg"));
  EXPECT_TRUE(CheckAssets(dataDir));  // the task list is not needed to start

  // The capture has to exist before the report is written. The missing task list appears there as
  // a failed entry, although CheckAssets has just passed without it.
  log::ScopedCapture cap;
  logAssetSources(dataDir);
  EXPECT_TRUE(cap->contains("[资源] game-panel.js ← 磁盘 " + (pkgDir / "game-panel.js").string() + " 2KB"));
  EXPECT_TRUE(cap->contains("[资源] lib.built.js ← 磁盘 " + (pkgDir / "lib.built.js").string() + " 2KB"));
  EXPECT_TRUE(cap->contains("[资源] tasks.json ❌ 注入产物缺失：tasks.json。"));
}

TEST_F(AssetSearchTest, InjectVersionFromManifestElsePanelConstant) {
  // The manifest's version comes first, with surrounding spaces removed. When there is no
  // manifest, or its version is blank, the panel's const VERSION counts, provided that its value
  // starts like a number: 'v2' and a var declaration both give an empty version.
  struct Case {
    std::optional<std::string> injectVersion;  // nothing: no manifest
    std::string panelDeclares;
    std::string expected;
  } cases[] = {
      {std::nullopt, "const VERSION = '2.3.1-beta';", "2.3.1-beta"},
      {std::nullopt, "const VERSION = 'v2';", ""},
      {std::nullopt, "var VERSION = '2.0';", ""},
      {" 4.0.1  ", "const VERSION = '2.3.1';", "4.0.1"},
      {"  ", "const VERSION = '2.3.1';", "2.3.1"},
  };
  ScopedProgramPathOverride unknown{fs::path()};
  for (const auto& c : cases) {
    fs::remove_all(root / "data");
    // The declaration is passed as the tag and so ends up inside the comment at the top of the
    // file. It is still found, which means that the panel is searched as text and not read as a
    // script.
    const std::string panel = assetText("__VN_PANEL", c.panelDeclares);
    writeFile(pkgDir / "game-panel.js", panel);
    if (c.injectVersion) {
      // The digest has to be the panel's real one: with a blank version the panel is still needed,
      // and a mismatch would get it refused.
      writeFile(pkgDir / "manifest.json", manifestFor({{"game-panel.js", sha256Hex(panel)}}, *c.injectVersion));
    }
    EXPECT_EQ(currentInjectVersion(dataDir), c.expected) << c.panelDeclares;
  }
  fs::remove_all(root / "data");
  // With neither panel nor manifest the answer is an empty string, not an error.
  EXPECT_EQ(currentInjectVersion(dataDir), "");
}

class VerifyAssetsDirTest : public ::testing::Test {
 protected:
  // Writes three valid assets but no manifest, which each test adds as it needs. The contents stay
  // in members so that digests can be taken from them.
  void SetUp() override {
    panel = assetText("__VN_PANEL", "p");
    lib = assetText("__VN_LIB", "l");
    tasks = assetText("\"tasks\"", "t");
    writeFile(dir / "game-panel.js", panel);
    writeFile(dir / "lib.built.js", lib);
    writeFile(dir / "tasks.json", tasks);
  }
  void writeManifest(std::initializer_list<std::pair<std::string, std::string>> files) {
    writeFile(dir / "manifest.json", manifestFor(files));
  }

  testing::ScratchDir scratch;
  fs::path dir = fs::path(scratch.path()) / "assets";
  std::string panel, lib, tasks;
};

TEST_F(VerifyAssetsDirTest, FirstFailureInAssetOrder) {
  // Records the digests of the contents in the members, not of the files on disk, so a file
  // changed afterwards no longer matches.
  const auto good = [&] {
    writeManifest({{"game-panel.js", sha256Hex(panel)}, {"lib.built.js", sha256Hex(lib)}, {"tasks.json", sha256Hex(tasks)}});
  };
  // One added space leaves size and marker intact, so only the digest can fail for the library.
  // The short task list fails on both content and digest, and the expected message shows that
  // content is checked first. With panel and library both gone, the panel is the one reported.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;  // empty: passes
  } cases[] = {
      {"complete", good, ""},
      {"upper-case digest", [&] {
         std::string up = sha256Hex(lib);
         for (auto& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         writeManifest({{"game-panel.js", sha256Hex(panel)}, {"lib.built.js", up}, {"tasks.json", sha256Hex(tasks)}});
       }, ""},
      {"tampered library", [&] { good(); writeFile(dir / "lib.built.js", lib + " "); }, "lib.built.js sha256 与 manifest 不符"},
      {"no entry", [&] { writeManifest({{"game-panel.js", sha256Hex(panel)}, {"tasks.json", sha256Hex(tasks)}}); },
       "manifest.json 里没有 lib.built.js 的记录"},
      {"short task list", [&] { good(); writeFile(dir / "tasks.json", "{\"tasks\": []}"); },
       "tasks.json 内容不合格（太短或缺 marker \"tasks\"）"},
      {"bad manifest", [&] { writeFile(dir / "manifest.json", "{"); }, "manifest.json: manifest.json 解析失败: "},
      {"panel fails before library", [&] { good(); fs::remove(dir / "game-panel.js"); fs::remove(dir / "lib.built.js"); },
       "game-panel.js: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back files that the previous case changed or removed. The old manifest stays on disk,
    // so each arrange step has to write its own.
    SetUp();
    c.arrange();
    auto verified = VerifyAssetsDir(dir);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error().message();
    } else {
      ASSERT_FALSE(verified);
      // Only the beginning is compared: texts from the parser or the file system may follow it.
      EXPECT_EQ(verified.error().message().substr(0, c.error.size()), c.error) << verified.error().message();
    }
  }
}

TEST_F(VerifyAssetsDirTest, MissingManifestFailsHereButNotInTheSearch) {
  // SetUp leaves no manifest, and the strict check needs one. Its error is the one from
  // ReadManifest with the file name in front.
  auto verified = VerifyAssetsDir(dir);
  ASSERT_FALSE(verified);
  auto readError = ReadManifest(dir);
  ASSERT_FALSE(readError);
  EXPECT_EQ(verified.error().message(), "manifest.json: " + readError.error().message());

  // The same folder, reached through the variable: the search accepts the panel there, because it
  // uses a manifest only when one exists.
  EnvVar env("VN_PANEL_JS", (dir / "game-panel.js").string());
  EXPECT_TRUE(resolveAsset("", "VN_PANEL_JS", "game-panel.js", "__VN_PANEL"));
}

TEST(ShippedAssets, PassTheStrictCheck) {
  const char* source = std::getenv("VN_SOURCE_DIR");
  // Whoever runs the tests has to set VN_SOURCE_DIR. The assertion stops here because a path
  // cannot be built from a null pointer.
  ASSERT_NE(source, nullptr);
  const fs::path dir = fs::path(source) / "assets";
  auto verified = VerifyAssetsDir(dir);
  EXPECT_TRUE(verified) << verified.error().message() << " (run scripts/update-manifest)";
  auto manifest = ReadManifest(dir);
  ASSERT_TRUE(manifest);
  // The strict check does not show that a version is present, so it is asked for separately.
  // Without it the injection version would fall back to the panel's constant.
  EXPECT_FALSE(manifest->InjectVersion.empty());
}

}  // namespace
}  // namespace vn::inject
