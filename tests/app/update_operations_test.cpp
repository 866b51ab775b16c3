// The page's self-update operations on the bridge, against the stand-in cloud as the update
// server: the start-up clean-up, a check, a download that reports its progress to the page,
// and an install that stops the program's work and quits.
#include "app/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/hash.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/task.h"
#include "support/standin_cloud/server.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

class RecordingShell : public Shell {
 public:
  void emitEvent(const std::string& name, const Json& payload) override {
    std::lock_guard lk(mu);
    if (name == "vn:update-progress") progress.push_back(payload);
  }
  void showWindow() override {}
  void quit() override { quits++; }
  std::vector<Json> progressSoFar() {
    std::lock_guard lk(mu);
    return progress;
  }
  std::mutex mu;
  std::vector<Json> progress;
  std::atomic<int> quits{0};
};

class UpdateOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    ::setenv("VN_UPDATE_INSTALLER_RECORD", record.c_str(), 1);
    ::unsetenv("VN_UPDATE_URL");
    ASSERT_TRUE(cloud.start());
    ::setenv("VN_SERVER_URL", cloud.origin().c_str(), 1);
    cloud.world().putFile("/files/vn-desktop-setup-1.0.21.deb", installer);
    cloud.world().setVersionReply({{"success", true},
                                   {"version", "1.0.21"},
                                   {"updatedAt", "2026-12-01"},
                                   {"resources", {{{"name", "vn-desktop-setup-1.0.21.deb"},
                                                   {"url", "/files/vn-desktop-setup-1.0.21.deb"},
                                                   {"sha256", sha256Hex(installer)},
                                                   {"size", installer.size()}}}}});
  }
  void TearDown() override {
    ::unsetenv("VN_SERVER_URL");
    ::unsetenv("VN_UPDATE_INSTALLER_RECORD");
    waitForTasks(std::chrono::seconds(30));
  }
  Result<Json> call(App& app, std::string_view name, Json args = Json::array()) { return app.operations().call(name, args); }
  std::string recorded() {
    std::ifstream in(record, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::ScratchDir dir, keyDir, outside;
  const std::string record = outside / "started.txt";
  const std::string installer = std::string(20000, 'd');
  standin::StandinCloud cloud;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ScopedDefaultClock clockGuard{clock};
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
};

TEST_F(UpdateOperationsTest, StartUpKeepsNewerInstallersThenCheckDownloadAndInstall) {
  const fs::path updates = fs::path(dir.path()) / "updates";
  fs::create_directories(updates);
  for (const char* name : {"vn-desktop-setup-1.0.19.deb", "vn-desktop-setup-1.0.21.deb", "x.part"}) {
    std::ofstream(updates / name) << "stale";
  }
  App app(dir.path());
  app.startup(shell);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(updates), {}),
            std::vector<fs::path>{updates / "vn-desktop-setup-1.0.21.deb"});

  auto info = call(app, "CheckUpdate");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ((*info)["hasUpdate"], true);
  EXPECT_EQ((*info)["latestVersion"], "1.0.21");
  EXPECT_EQ((*info)["resource"]["url"], cloud.origin() + "/files/vn-desktop-setup-1.0.21.deb");

  // The stale file of the same name does not verify: it is downloaded again.
  auto path = call(app, "DownloadUpdate");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, (updates / "vn-desktop-setup-1.0.21.deb").string());
  const auto progress = shell->progressSoFar();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front().dump(), R"({"phase":"downloading","downloaded":0,"total":20000,"percent":0})");
  EXPECT_EQ(progress.back().dump(), R"({"phase":"done","downloaded":20000,"total":20000,"percent":100})");

  log::ScopedCapture logs;
  auto wrongArgs = call(app, "InstallUpdate");
  ASSERT_FALSE(wrongArgs);
  ASSERT_TRUE(call(app, "InstallUpdate", {*path}));
  EXPECT_EQ(recorded(), path->get<std::string>() + "\n");
  EXPECT_EQ(shell->quits.load(), 1);
  EXPECT_TRUE(logs->contains("[更新] 安装前停止所有账号和后台任务"));
  EXPECT_TRUE(logs->contains("[更新] 已启动安装包 " + path->get<std::string>() + "，退出客户端"));
  EXPECT_TRUE(logs->contains("[app] 退出（用户确认）"));
}

TEST_F(UpdateOperationsTest, UpdatesWorkWhenTheAccountsCannotBeOpened) {
  std::ofstream(dir / "accounts.json") << "{ not json";
  App app(dir.path());
  app.startup(shell);
  ASSERT_FALSE(call(app, "ListAccounts"));
  auto info = call(app, "CheckUpdate");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ((*info)["hasUpdate"], true);
  EXPECT_TRUE(call(app, "DownloadUpdate"));
}

}  // namespace
}  // namespace vn::app
