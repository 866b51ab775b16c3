// The installable package as a user gets it: unpacked into a temporary root (what dpkg puts
// on disk), it holds the program, the verified page scripts beside it, the command, the
// desktop entry and the icon; and the program started from that root, far from the source and
// build trees, finds its shipped page scripts and brings an account online in the stand-in game.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app.h"
#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "inject/assets.h"
#include "platform/linux/installer_command.h"
#include "selfupdate/linux/root_install.h"
#include "platform/process.h"
#include "support/standin_game/server.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using namespace std::chrono_literals;
using vn::testing::ScratchDir;

constexpr const char* kPackage = VN_DEB_PACKAGE;
constexpr auto kToolWithin = 120s;

Result<std::string> run(const std::string& program, std::vector<std::string> args) {
  auto p = platform::Process::start({.executable = program, .args = std::move(args), .captureStderr = true, .captureStdout = true});
  if (!p) return fail(p.error());
  auto ended = (*p)->waitFor(kToolWithin);
  if (!ended) return failf("{} 没有结束", program);
  if (!ended->success()) return failf("{}: {}: {}", program, ended->describe(), (*p)->stderrText());
  return (*p)->stdoutText();
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  bool inGroup = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) inGroup = line == "[Desktop Entry]";
    else if (auto eq = line.find('='); inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// Width and height from a PNG's header; {0, 0} when the file is not a PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

class PackageE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kPackage)) return;
    root_ = new ScratchDir();
    auto unpacked = run("dpkg-deb", {"-x", kPackage, root_->path()});
    if (!unpacked) unpackError_ = unpacked.error().message();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(kPackage)) {
      GTEST_SKIP() << "no package at " << kPackage << " (make it with: cmake --build --preset release --target package)";
    }
    ASSERT_EQ(unpackError_, "");
  }
  static fs::path root() { return root_->path(); }
  // Where the self-update starts the program again after installing a package.
  static fs::path program() { return root() / fs::path(platform::linux_impl::kInstalledProgram).relative_path(); }

  static inline ScratchDir* root_ = nullptr;
  static inline std::string unpackError_;
};

TEST_F(PackageE2E, HoldsTheProgramItsPageScriptsTheCommandTheDesktopEntryAndTheIcon) {
  struct stat st {};
  ASSERT_EQ(::stat(program().c_str(), &st), 0) << program();
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << "the program is not executable for everyone";

  auto assets = inject::VerifyAssetsDir(program().parent_path() / "assets");
  EXPECT_TRUE(assets) << assets.error().message();

  const fs::path command = root() / "usr/bin/vn-desktop";
  ASSERT_EQ(::stat(command.c_str(), &st), 0) << command;
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << "the command is not executable for everyone";

  auto entry = desktopEntry(root() / "usr/share/applications/vn-desktop.desktop");
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Exec"], "vn-desktop") << "the entry must start the linked command";
  EXPECT_EQ(entry["Icon"], "vn-desktop");
  EXPECT_FALSE(entry["Name"].empty());

  auto icon = pngSize(readText(root() / "usr/share/icons/hicolor/256x256/apps/vn-desktop.png"));
  EXPECT_EQ(icon, std::make_pair(256u, 256u));

  auto fields = run("dpkg-deb", {"-f", kPackage, "Package", "Version", "Depends"});
  ASSERT_TRUE(fields) << fields.error().message();
  EXPECT_NE(fields->find("Package: vn-desktop\n"), std::string::npos) << *fields;
  EXPECT_NE(fields->find(std::string("Version: ") + kAppVersion + "\n"), std::string::npos) << *fields;
  // From the linked libraries, and the web view's helper that is started rather than linked.
  for (const char* dependency : {"libqt6webenginewidgets6", "libcurl4", "libqt6webenginecore6-bin"}) {
    EXPECT_NE(fields->find(dependency), std::string::npos) << dependency << " missing in " << *fields;
  }
}

// The package's listing: the mode, owner and path of every entry ("./opt/..." paths).
std::map<std::string, std::pair<std::string, std::string>> listing(const std::string& contents) {
  std::map<std::string, std::pair<std::string, std::string>> entries;
  std::istringstream lines(contents);
  for (std::string mode, owner, size, day, time, path; lines >> mode >> owner >> size >> day >> time >> path;) {
    std::string rest;
    std::getline(lines, rest);  // " -> target" of a link
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    entries[path] = {mode, owner};
  }
  return entries;
}

// What pkexec runs as root: it is where the program looks for it, owned by root, and neither it
// nor a folder above it can be written by anyone else; it refuses what the program never passes.
TEST_F(PackageE2E, TheRootInstallHelperIsOwnedByRootAndWritableByRootAlone) {
  auto contents = run("dpkg-deb", {"-c", kPackage});
  ASSERT_TRUE(contents) << contents.error().message();
  const auto entries = listing(*contents);
  const fs::path helper = fs::path(".") / fs::path(platform::linux_impl::kInstallHelper).relative_path();
  auto it = entries.find(helper.string());
  ASSERT_NE(it, entries.end()) << helper << " is not in the package:\n" << *contents;
  EXPECT_EQ(it->second.first, "-rwxr-xr-x");
  EXPECT_EQ(it->second.second, "root/root");
  for (fs::path dir = helper.parent_path(); dir != "."; dir = dir.parent_path()) {
    SCOPED_TRACE(dir.string());
    auto d = entries.find(dir.string());
    ASSERT_NE(d, entries.end());
    EXPECT_EQ(d->second.first, "drwxr-xr-x");
    EXPECT_EQ(d->second.second, "root/root");
  }

  const fs::path unpacked = root() / fs::path(platform::linux_impl::kInstallHelper).relative_path();
  auto p = platform::Process::start({.executable = unpacked.string(), .args = {"/x.deb", "-1", "0", "-"}, .captureStderr = true});
  ASSERT_TRUE(p) << p.error().message();
  auto ended = (*p)->waitFor(kToolWithin);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, selfupdate::rootinstall::kBadArguments) << (*p)->stderrText();
}

// The command started from the menu or a shell runs the program beside it with the user's data
// folder, unless a data folder is given; the program here is a stand-in that prints its arguments.
TEST_F(PackageE2E, TheCommandKeepsTheDataInTheUsersDataFolderUnlessToldOtherwise) {
  ScratchDir fake;
  const fs::path command = fake / "usr/bin/vn-desktop", printer = fake / "opt/vn-desktop/vn-desktop";
  fs::create_directories(command.parent_path());
  fs::create_directories(printer.parent_path());
  fs::copy_file(root() / "usr/bin/vn-desktop", command);
  std::ofstream(printer) << "#!/bin/sh\nprintf '%s|' \"$@\"\n";
  fs::permissions(printer, fs::perms::owner_all);

  struct Case {
    std::vector<std::string> env, args;
    std::string passed;
  } cases[] = {
      {{"XDG_DATA_HOME=/x/share"}, {"--minimized"}, "--data-dir|/x/share/vn-desktop|--minimized|"},
      {{"-u", "XDG_DATA_HOME", "HOME=/home/p"}, {}, "--data-dir|/home/p/.local/share/vn-desktop|"},
      {{"XDG_DATA_HOME=/x/share"}, {"--data-dir", "/d"}, "--data-dir|/d|"},
      {{"XDG_DATA_HOME=/x/share"}, {"-data-dir=/d"}, "-data-dir=/d|"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.env;
    args.push_back(command.string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto out = run("env", args);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.passed);
  }
}

TEST_F(PackageE2E, TheProgramStartedFromTheUnpackedRootBringsAnAccountOnline) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
  // Nothing may point the program at page scripts outside the package.
  for (const auto& asset : inject::kAllAssets) ::unsetenv(std::string(asset.envVar).c_str());
  ScratchDir data;
  ScratchDir keyDir;
  ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
  ASSERT_FALSE(fs::exists(fs::path(data.path()).parent_path() / "vn-desktop/assets"));

  standin::StandinGame game;
  ASSERT_TRUE(game.start());
  ASSERT_TRUE(game.control().setPlayer("10001", {{"name", "甲"}}));
  auto token = game.control().token("10001");
  ASSERT_TRUE(token) << token.error().message();
  std::ofstream(data / "accounts.json", std::ios::binary)
      << Json::array({{{"id", "a"}, {"profileDir", "10001"}, {"uid", "10001"}, {"name", "甲"},
                       {"serverInfoToken", *token}, {"order", 1}}})
             .dump();

  auto launched = Desktop::launch(data.path(), "", {{"VN_GAME_ORIGIN", game.origin()}}, program().string());
  ASSERT_TRUE(launched) << launched.error().message();
  auto& desktop = **launched;
  struct Cleanup {
    const std::string& dir;
    ~Cleanup() { removeInstanceLeftovers(dir); }
  } cleanup{data.path()};
  ASSERT_TRUE(desktop.dismissReleaseNotes());

  const std::string shipped = (program().parent_path() / "assets").string();
  for (const auto& asset : inject::kAllAssets) {
    EXPECT_TRUE(desktop.logged(fmt::format("[资源] {} ← 磁盘 {}/{}", asset.fileName, shipped, asset.fileName)))
        << asset.fileName << " not taken from the package:\n" << readDailyLogs(data.path());
  }
  ASSERT_TRUE(desktop.page().click("e2e.cardButton('甲', '启动')"));
  EXPECT_TRUE(desktop.page().waitFor("e2e.cardState('甲') === '在线'", 90s))
      << desktop.page().eval("e2e.cardState('甲')").value_or(Json()) << "\n" << readDailyLogs(data.path());
  auto uids = game.control().connected();
  ASSERT_TRUE(uids);
  EXPECT_NE(std::find(uids->begin(), uids->end(), "10001"), uids->end()) << "the account never reached the game";
}

}  // namespace
}  // namespace vn::app
