// The page's cloud and client-settings operations on the bridge, against the stand-in cloud.
#include "app/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "base/task.h"
#include "cloud/cloud_client.h"
#include "cloud/version_info.h"
#include "inject/assets.h"
#include "inject/program_path.h"
#include "support/packages/package_fixture.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::app {
namespace {

// Keeps the emitted events in arrival order for the test to look at later. The mutex is needed
// because the test polls named() while a background sync may be adding an event.
class EventShell : public Shell {
 public:
  void emitEvent(const std::string& name, const Json& payload) override {
    std::lock_guard lk(mu);
    events.emplace_back(name, payload);
  }
  void showWindow() override {}
  // Returns copies, so the caller can go through them without the lock while more events arrive.
  std::vector<std::pair<std::string, Json>> named(const std::string& name) {
    std::lock_guard lk(mu);
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& e : events)
      if (e.first == name) out.push_back(e);
    return out;
  }
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
};

class CloudOperationsTest : public ::testing::Test {
 protected:
  // Runs before the test body builds its App, so the key file and server address are already in
  // the environment then. The origin is read only once the cloud has started.
  void SetUp() override {
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    ASSERT_TRUE(cloud.start());
    ::setenv("VN_SERVER_URL", cloud.origin().c_str(), 1);
    cloud.world().addUser("alice", "pw-alice");
  }
  void TearDown() override {
    ::unsetenv("VN_SERVER_URL");
    // Background work may still use the cloud, the clock or the shell, so it gets up to 30 seconds
    // to finish before the fixture's members are destroyed.
    waitForTasks(std::chrono::seconds(30));
  }
  Result<Json> call(App& app, std::string_view name, Json args = Json::array()) { return app.operations().call(name, args); }

  testing::ScratchDir dir, keyDir;
  standin::StandinCloud cloud;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Declared after clock because its initializer reads it. Members are destroyed in reverse order,
  // so the guard goes before the fixture's own hold on the clock.
  ScopedDefaultClock clockGuard{clock};
  std::shared_ptr<EventShell> shell = std::make_shared<EventShell>();
};

TEST_F(CloudOperationsTest, SignInSyncAndSignOutThroughTheBridge) {
  App app(dir.path());
  app.startup(shell);
  log::ScopedCapture logs;
  auto wrong = call(app, "SignIn", {"alice", "nope", true});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "用户名或密码错误");
  EXPECT_TRUE(logs->contains("[授权] 登录请求: alice（记住密码=true）"));
  EXPECT_TRUE(logs->contains("[授权] 登录失败: 用户名或密码错误"));

  // Put in place before the successful sign-in, so that the first sync has one account to pull.
  cloud.world().putAccount("alice", {{"uid", "555"}, {"name", "云端号"}, {"tokenExpireAt", 9}, {"order", 1}});
  ASSERT_TRUE(call(app, "SignIn", {"alice", "pw-alice", true}));
  auto signin = shell->named("vn:signin-changed");
  // Two sign-ins were tried but only one event is expected: the refused one must not announce a
  // change.
  ASSERT_EQ(signin.size(), 1u);
  EXPECT_EQ(signin[0].second["loggedIn"], true);
  EXPECT_EQ(signin[0].second["username"], "alice");
  auto status = call(app, "GetSignInStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["serverUrl"], cloud.origin());
  for (const auto& line : logs->lines()) EXPECT_EQ(line.find("pw-alice"), std::string::npos) << line;

  // The sign-in asked for a sync two seconds later: the cloud's account arrives here.
  ASSERT_TRUE(clock->waitForTimers(1));
  // The wait for the timer has to come first. A timer set after the clock had moved would count
  // its two seconds from the new time and would not fire.
  clock->advance(std::chrono::seconds(2));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !shell->named("vn:accounts-changed").empty(); }, std::chrono::seconds(30)));
  auto list = call(app, "ListAccounts");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["name"], "云端号");

  auto again = call(app, "SyncAccounts");
  ASSERT_TRUE(again);
  // The account arrived with the sync before this one and nothing has changed since, so every
  // count is 0.
  EXPECT_EQ(*again, (Json{{"ok", true}, {"pulled", 0}, {"merged", 0}, {"pushed", 0}, {"deleted", 0}, {"failed", 0}}));
  EXPECT_TRUE(logs->contains("[同步] 手动触发"));

  ASSERT_TRUE(call(app, "SignOut"));
  // The event of the sign-in is still in the list, so the newest one is taken with back().
  EXPECT_EQ(shell->named("vn:signin-changed").back().second["loggedIn"], false);
  auto out = call(app, "SyncAccounts");
  ASSERT_TRUE(out);
  // Being signed out is not a failed call: the operation succeeds and gives its refusal in "ok"
  // and "reason".
  EXPECT_EQ(*out, (Json{{"ok", false}, {"reason", "未登录"}}));
  app.shutdown();
}

// Another computer deletes the account from the cloud: the card's view carries the mark, and
// both of the user's answers go through the bridge.
TEST_F(CloudOperationsTest, AnAccountDeletedElsewhereIsMarkedAndAnsweredThroughTheBridge) {
  cloud.world().putAccount("alice", {{"uid", "555"}, {"name", "云端号"}, {"tokenExpireAt", 9}});
  App app(dir.path());
  app.startup(shell);
  ASSERT_TRUE(call(app, "SignIn", {"alice", "pw-alice", false}));
  ASSERT_TRUE(call(app, "SyncAccounts"));  // the start-up's own sync may have pulled it already
  ASSERT_EQ(call(app, "ListAccounts")->size(), 1u);
  cloud::CloudClient elsewhere(cloud.origin());
  ASSERT_TRUE(elsewhere.Login("alice", "pw-alice"));
  auto deleteInTheCloud = [&] {
    auto rows = cloud.world().accountsOf("alice")["data"];
    for (const auto& r : rows) ASSERT_TRUE(elsewhere.DeleteAccount(r.value("id", "")));
  };
  ASSERT_NO_FATAL_FAILURE(deleteInTheCloud());

  ASSERT_TRUE(call(app, "SyncAccounts"));
  auto list = call(app, "ListAccounts");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["deletedElsewhere"], true);
  const std::string id = (*list)[0]["id"];
  EXPECT_TRUE(cloud.world().accountsOf("alice")["data"].empty());

  for (const auto& [op, args] : std::vector<std::pair<const char*, Json>>{
           {"KeepDeletedElsewhere", Json::array()}, {"KeepDeletedElsewhere", {1}},
           {"RemoveDeletedElsewhere", {id}}, {"RemoveDeletedElsewhere", {id, "yes"}}, {"AcknowledgeSyncNotice", Json::array()}, {"AcknowledgeSyncNotice", {1}}}) {
    auto refused = call(app, op, args);
    ASSERT_FALSE(refused) << op << " " << args.dump();
    EXPECT_TRUE(refused.error().message().starts_with(std::string("调用 ") + op)) << refused.error().message();
  }

  // Kept: uploaded again by the next sync.
  ASSERT_TRUE(call(app, "KeepDeletedElsewhere", {id}));
  EXPECT_FALSE(call(app, "ListAccounts")->at(0).contains("deletedElsewhere"));
  EXPECT_EQ(call(app, "SyncAccounts")->value("pushed", -1), 1);
  ASSERT_EQ(cloud.world().accountsOf("alice")["data"].size(), 1u);

  // Deleted elsewhere once more, and this time deleted here as well.
  ASSERT_NO_FATAL_FAILURE(deleteInTheCloud());
  ASSERT_TRUE(call(app, "SyncAccounts"));
  ASSERT_EQ(call(app, "ListAccounts")->at(0)["deletedElsewhere"], true);
  ASSERT_TRUE(call(app, "RemoveDeletedElsewhere", {id, false}));
  EXPECT_TRUE(call(app, "ListAccounts")->empty());
  EXPECT_EQ(call(app, "SyncAccounts")->value("pushed", -1), 0);
  EXPECT_TRUE(cloud.world().accountsOf("alice")["data"].empty());
  auto again = call(app, "KeepDeletedElsewhere", {id});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "账号不存在: " + id);
  app.shutdown();
}

// A service that lists deletions its own way: the sync goes through.
TEST_F(CloudOperationsTest, ASyncWithADeletedListOfAnyShapeSucceeds) {
  App app(dir.path());
  app.startup(shell);
  ASSERT_TRUE(call(app, "SignIn", {"alice", "pw-alice", false}));
  standin::CloudFault odd;
  odd.path = "/api/accounts";
  odd.method = "GET";
  odd.kind = standin::CloudFault::Kind::scripted;
  odd.body = R"({"success":true,"data":[{"id":"c1","uid":"555","name":"云端号"}],)"
             R"("deleted":[{"uid":"556","deletedAt":"昨天"},{"uid":"557","deletedAt":1e40},{"uid":558}]})";
  cloud.world().addFault(odd);
  auto r = call(app, "SyncAccounts");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_EQ(call(app, "ListAccounts")->size(), 1u);
  app.shutdown();
}

TEST_F(CloudOperationsTest, ADamagedSyncRecordIsANoticeUntilAcknowledged) {
  ASSERT_TRUE(writeFileAtomic(dir / "desktop/accsync.json", "{\"v\": 1, \"pending_deletes\": [\"55"));
  App app(dir.path());
  app.startup(shell);
  auto kinds = [&] {
    std::vector<std::string> out;
    for (const auto& n : app.GetEnv().value("notices", Json::array())) out.push_back(n.value("kind", ""));
    return out;
  };
  EXPECT_EQ(kinds(), std::vector<std::string>{"accsync-unreadable"});
  auto unknown = call(app, "AcknowledgeSyncNotice", {"no-such-notice"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "没有这种提示: no-such-notice");
  ASSERT_TRUE(call(app, "AcknowledgeSyncNotice", {"accsync-unreadable"}));
  EXPECT_TRUE(kinds().empty());
  app.shutdown();
}

TEST_F(CloudOperationsTest, ClientSettingsAndServerAddressRefusalsAreClear) {
  App app(dir.path());
  app.startup(shell);
  auto settings = call(app, "GetClientSettings");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["browser"], "");
  EXPECT_EQ((*settings)["appMode"], true);
  struct Case {
    const char* op;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"SetBrowserSetting", {"firefox"}, "未知浏览器类型: firefox"},
      {"SetBrowserSetting", {1}, "调用 SetBrowserSetting 的第 1 个参数 应为文本"},
      {"SetAppModeSetting", {"yes"}, "调用 SetAppModeSetting 的第 1 个参数 应为布尔值"},
      {"SetServerURL", {"   "}, "服务器地址不能为空"},
      {"SetServerURL", {"ftp://host"}, "服务器地址需以 http:// 或 https:// 开头"},
      {"SignIn", {"alice"}, "调用 SignIn 需要 3 个参数，收到 1 个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    auto r = call(app, c.op, c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  ASSERT_TRUE(call(app, "SetAppModeSetting", {false}));
  EXPECT_EQ((*call(app, "GetClientSettings"))["appMode"], false);
  app.shutdown();
}

// A sign-in file write cut off before its rename leaves a temporary copy holding protected
// secrets; the next start removes it and keeps the real files.
TEST_F(CloudOperationsTest, TemporaryCopiesOfSignInFilesAreRemovedAtStart) {
  // The directory and its files must exist before startup(), which is the step that cleans up.
  std::filesystem::create_directories(dir / "desktop");
  const std::string stale[] = {"session.json-1234.tmp", "login.json-99.tmp", "accsync.json-7.tmp"};
  for (const auto& name : stale) std::ofstream(dir / ("desktop/" + name)) << "{}";
  std::ofstream(dir / "desktop/app.json") << "{}";
  // Ends in .tmp but does not carry the name of a sign-in file, so it must stay: the ending alone
  // is no reason to delete.
  std::ofstream(dir / "desktop/mine.tmp") << "x";
  App app(dir.path());
  app.startup(shell);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / ("desktop/" + name))) << name;
  EXPECT_TRUE(std::filesystem::exists(dir / "desktop/app.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "desktop/mine.tmp"));
  app.shutdown();
}

// Quitting while the start-up sign-in check still waits for the server: the program's end
// waits for it, and what would have followed it (the package check, the account sync) does
// not start any more.
TEST_F(CloudOperationsTest, EndingDuringTheStartUpSignInCheckLeavesNothingRunning) {
  {
    App first(dir.path());
    first.startup(shell);
    ASSERT_TRUE(call(first, "SignIn", {"alice", "pw-alice", true}));
  }
  ASSERT_EQ(runningTasks(), 0u);
  cloud.world().addFault(standin::CloudFault::on("/api/me", standin::CloudFault::Kind::slow, 1, std::chrono::seconds(2)));
  log::ScopedCapture logs;
  {
    App app(dir.path());
    app.startup(shell);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }, std::chrono::seconds(30)));
  }
  EXPECT_EQ(runningTasks(), 0u);
  EXPECT_FALSE(logs->contains("[注入包]")) << "the package updater started after the end";
  EXPECT_FALSE(logs->contains("后台任务未结束"));
}

// Every call to the cloud names the program and the injection package in use, from the first
// sign-in on; a package the updater installs is named by the calls after it, before the page
// reads the environment again.
TEST_F(CloudOperationsTest, CloudCallsCarryTheProgramAndInjectionVersionsAndAnInstallRenewsThem) {
  testing::ScratchDir program;
  inject::ScopedProgramPathOverride programPath{std::filesystem::path(program.path()) / "vn-desktop"};
  testsupport::writeAssetDir(std::filesystem::path(program.path()) / "assets", testsupport::assetSet("0.1.0", "shipped"));
  cloud.world().putPackage("vn-inject", "panel.zip", "0.2.0", testsupport::buildPackage(testsupport::assetSet("0.2.0")));
  cloud::SetVersionInfo("", "");  // whatever an earlier test of this process left
  log::ScopedCapture logs;
  App app(dir.path());
  app.startup(shell);
  ASSERT_TRUE(call(app, "SignIn", {"alice", "pw-alice", true}));
  auto logins = cloud.world().receivedAt("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].clientVersion, "1.0.20");
  EXPECT_EQ(logins[0].injectVersion, "0.1.0");

  // The sign-in asks the updater for a check: it finds and installs 0.2.0.
  ASSERT_TRUE(testsupport::waitUntil([&] { return logs->contains("[注入包] ✅ 已更新到 0.2.0"); }, std::chrono::seconds(60)));
  const size_t before = cloud.world().received().size();
  ASSERT_TRUE(call(app, "SyncAccounts"));
  const auto after = cloud.world().received();
  size_t checked = 0;
  for (size_t i = before; i < after.size(); ++i) {
    // The package list and the update check name no versions; the updater may check again
    // meanwhile.
    if (after[i].target.starts_with("/api/packages") || after[i].target.starts_with("/api/version")) continue;
    SCOPED_TRACE(after[i].target);
    EXPECT_EQ(after[i].clientVersion, "1.0.20");
    EXPECT_EQ(after[i].injectVersion, "0.2.0");
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "the sync made no call to the cloud";
  app.shutdown();
}

}  // namespace
}  // namespace vn::app
