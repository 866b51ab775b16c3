// A package installed by the updater is what the next account start injects: a real headless
// Chromium on the stand-in game gets the installed operations library, not the shipped one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "inject/login_script.h"
#include "inject/page_inject.h"
#include "packages/runner_fixture.h"
#include "support/standin_game/game_page.h"
#include "support/standin_game/server.h"
#include "support/standin_game/token.h"

namespace vn::packages {
namespace {

using namespace std::chrono_literals;
using standin::GamePage;

std::string sourceDir() {
  const char* s = std::getenv("VN_SOURCE_DIR");
  return s ? s : ".";
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackageE2ETest : public ::testing::Test, public RunnerFixture {};

TEST_F(PackageE2ETest, TheNextStartInjectsTheInstalledLibrary) {
  standin::StandinGame game;
  ASSERT_TRUE(game.start());
  // Shipped: the program's own scripts. Published: the same with a library that says so.
  testsupport::AssetSet set;
  for (const char* name : {"game-panel.js", "lib.built.js", "tasks.json", "manifest.json"}) {
    set[name] = readText(std::filesystem::path(sourceDir()) / "assets" / name);
  }
  testsupport::writeAssetDir(programDir_ / "assets", set);
  set["lib.built.js"] += "\n;window.__VN_PACKAGE_MARK = 'installed-99.0.0';\n";
  testsupport::resealManifest(set, "99.0.0");
  source_->publish("99.0.0", testsupport::buildPackage(set));
  auto r = makeRunner()->Check();
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(installedVersion(), "99.0.0");

  auto page = GamePage::open();
  ASSERT_TRUE(page) << page.error().message();
  auto token = game.control().token("3001");
  ASSERT_TRUE(token);
  auto fields = standin::readToken(*token);
  ASSERT_TRUE(fields);
  ASSERT_TRUE(inject::InjectLogin((*page)->client(), {*token, fields->serverId, fields->wsUrl, fields->platform, "", ""}));
  auto lib = inject::InjectLib((*page)->client(), dataDir_);
  ASSERT_TRUE(lib.status) << lib.status.error().message();
  EXPECT_NE(lib.source.find((dirs_.assets / "lib.built.js").string()), std::string::npos) << lib.source;
  ASSERT_TRUE(inject::InjectGamePanel((*page)->client(), dataDir_).status);
  ASSERT_TRUE((*page)->client().Navigate(game.entryUrl()));
  ASSERT_TRUE((*page)->waitFor(GamePage::kSceneExpression, "MainScene", 60s));
  EXPECT_EQ((*page)->eval("window.__VN_LIB.ready === true"), "true");
  EXPECT_EQ((*page)->eval("window.__VN_PACKAGE_MARK"), "installed-99.0.0");
}

}  // namespace
}  // namespace vn::packages
