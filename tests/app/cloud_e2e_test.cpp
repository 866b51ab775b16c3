// The cloud sign-in and account sync in the real program, through its page: signing in from
// the status bar's dialog, and two programs on their own data directories kept in step through
// one stand-in cloud (which, like the real service, says nothing of deleted rows), where an
// account deleted on one side is marked on the other, removed there at the user's word, and
// does not come back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/desktop_driver.h"
#include "base/scratch_dir.h"
#include "support/standin_cloud/server.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using namespace vn::app::e2e;
using vn::testing::ScratchDir;
using namespace std::chrono_literals;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "pw-of-alice";

class CloudE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the suite runs under xvfb-run)";
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    ::setenv("VN_PROTECT_KEY_FILE", (keyDir / "protect.key").c_str(), 1);
    ASSERT_TRUE(cloud.start());
    cloud.world().addUser(kUser, kPassword);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "---- program log (first) ----\n" << readDailyLogs(first.path());
      std::cerr << "---- program log (second) ----\n" << readDailyLogs(second.path());
    }
    a.reset();
    b.reset();
    removeInstanceLeftovers(first.path());
    removeInstanceLeftovers(second.path());
  }

  std::unique_ptr<Desktop> launch(const std::string& dataDir) {
    auto launched = Desktop::launch(dataDir, "", {{"VN_SERVER_URL", cloud.origin()}});
    EXPECT_TRUE(launched) << launched.error().message();
    if (!launched) return nullptr;
    auto read = (*launched)->dismissReleaseNotes();
    EXPECT_TRUE(read) << read.error().message();
    return std::move(*launched);
  }

  static void click(Page& page, const std::string& element) {
    auto r = page.click(element);
    ASSERT_TRUE(r) << element << ": " << r.error().message();
  }

  // As a person signs in: the status bar's item, the dialog's two fields, its button.
  static void signIn(Page& page) {
    click(page, "e2e.button('未登录 · 点击登录')");
    ASSERT_TRUE(page.waitFor("e2e.dialog('登录')"));
    click(page, "e2e.dialog('登录').querySelector('input[type=text]')");
    ASSERT_TRUE(page.type(kUser));
    click(page, "e2e.dialog('登录').querySelector('input[type=password]')");
    ASSERT_TRUE(page.type(kPassword));
    click(page, "e2e.button('登录', e2e.dialog('登录'))");
    ASSERT_TRUE(page.waitFor("e2e.toasts.includes('登录成功')"));
    ASSERT_TRUE(page.waitFor("!e2e.dialog('登录') && !!e2e.button('alice')")) << "the status bar does not name the user";
  }

  std::vector<std::string> cloudUIDs() {
    std::vector<std::string> uids;
    const auto accounts = cloud.world().accountsOf(kUser);
    for (const auto& row : accounts["data"]) uids.push_back(row.value("uid", ""));
    std::sort(uids.begin(), uids.end());
    return uids;
  }

  ScratchDir first, second, keyDir;
  standin::StandinCloud cloud;
  std::unique_ptr<Desktop> a, b;
};

TEST_F(CloudE2E, SignInFromTheDialogSurvivesARestart) {
  a = launch(first.path());
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(signIn(a->page()));
  EXPECT_TRUE(a->logged("[授权] 登录请求: alice（记住密码=true）"));
  EXPECT_EQ(readDailyLogs(first.path()).find(kPassword), std::string::npos) << "the password reached the log";

  // The account information dialog names the user and the server.
  click(a->page(), "e2e.button('alice')");
  ASSERT_TRUE(a->page().waitFor("e2e.dialog('账号信息')"));
  EXPECT_TRUE(a->page().waitFor("e2e.dialog('账号信息').textContent.includes(" + quoteJs(cloud.origin()) + ")"));

  auto ended = a->closeAndChoose("退出程序");
  ASSERT_TRUE(ended) << ended.error().message();
  ASSERT_TRUE(a->program()->waitFor(30s));
  auto again = Desktop::launch(first.path(), "", {{"VN_SERVER_URL", cloud.origin()}});
  ASSERT_TRUE(again) << again.error().message();
  a = std::move(*again);
  EXPECT_TRUE(a->page().waitFor("!!e2e.button('alice')")) << "signed out after a restart";
}

// The service learns which program and which injection package call it, from the first call
// a person's sign-in makes to every later one.
TEST_F(CloudE2E, CallsAfterASignInNameTheProgramAndItsInjectionPackage) {
  a = launch(first.path());
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(signIn(a->page()));
  click(a->page(), "e2e.button('同步账号')");
  ASSERT_TRUE(a->page().waitFor("e2e.toasts.some((t) => t.startsWith('已同步'))", 60s));
  auto env = a->page().eval("window.vnApp.GetEnv()");
  ASSERT_TRUE(env) << env.error().message();
  const std::string inject = env->value("injectVersion", "");
  ASSERT_FALSE(inject.empty()) << env->dump();
  const auto calls = cloud.world().received();
  ASSERT_FALSE(cloud.world().receivedAt("/api/login").empty());
  ASSERT_FALSE(cloud.world().receivedAt("/api/accounts").empty());
  for (const auto& call : calls) {
    // The package list and the program's own update check are plain downloads without them.
    if (!call.target.starts_with("/api/") || call.target.starts_with("/api/packages") ||
        call.target.starts_with("/api/version")) {
      continue;
    }
    SCOPED_TRACE(call.method + " " + call.target);
    EXPECT_EQ(call.clientVersion, "1.0.20");
    EXPECT_EQ(call.injectVersion, inject);
  }
}

TEST_F(CloudE2E, TwoProgramsShareTheirAccountsAndADeletionStaysDeleted) {
  std::ofstream(first / "accounts.json", std::ios::binary) << R"([
    {"id": "id-1", "profileDir": "30001", "uid": "30001", "name": "甲", "serverId": "7", "tokenExpireAt": 100, "order": 1},
    {"id": "id-2", "profileDir": "30002", "uid": "30002", "name": "乙", "serverId": "7", "tokenExpireAt": 100, "order": 2}
  ])";
  a = launch(first.path());
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(signIn(a->page()));
  // The sign-in asked for a sync: both accounts are uploaded.
  ASSERT_TRUE(eventually([&] { return cloudUIDs() == std::vector<std::string>{"30001", "30002"}; }, 60s));

  b = launch(second.path());
  ASSERT_TRUE(b);
  ASSERT_NO_FATAL_FAILURE(signIn(b->page()));
  ASSERT_TRUE(b->page().waitFor("e2e.cardNames().length === 2", 60s)) << "the second program did not pull the accounts";
  EXPECT_TRUE(b->page().waitFor("!!e2e.card('甲') && !!e2e.card('乙')"));

  // Deleted on the first: the cloud copy goes with the next sync.
  click(a->page(), "e2e.cardButton('甲', '删除')");
  ASSERT_TRUE(a->page().waitFor("e2e.dialog('删除账号')"));
  click(a->page(), "e2e.button('删除', e2e.dialog('删除账号'))");
  ASSERT_TRUE(a->page().waitFor("!e2e.card('甲')"));
  ASSERT_TRUE(eventually([&] { return cloudUIDs() == std::vector<std::string>{"30002"}; }, 60s));

  // The second program's sync marks it on its card and uploads nothing.
  click(b->page(), "e2e.button('同步账号')");
  ASSERT_TRUE(b->page().waitFor("e2e.toasts.some((t) => t.startsWith('已同步'))", 60s));
  const std::string mark = "e2e.card('甲') && e2e.card('甲').querySelector('.card-mark')";
  ASSERT_TRUE(b->page().waitFor("!!(" + mark + ") && e2e.card('甲').textContent.includes('已在其他电脑删除') && !!e2e.button('保留并重新上传', " + mark + ")", 60s))
      << "the second program does not show the deletion";
  EXPECT_EQ(cloudUIDs(), std::vector<std::string>{"30002"}) << "the deleted account was uploaded again";

  // The user deletes it there too, from the mark.
  click(b->page(), "e2e.button('删除', " + mark + ")");
  ASSERT_TRUE(b->page().waitFor("e2e.dialog('删除账号')"));
  click(b->page(), "e2e.button('删除', e2e.dialog('删除账号'))");
  ASSERT_TRUE(b->page().waitFor("!e2e.card('甲') && !!e2e.card('乙')", 60s));

  // And it does not come back, whichever side syncs next.
  for (Desktop* d : {b.get(), a.get()}) {
    auto r = d->page().eval("window.vnApp.SyncAccounts()");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["ok"], true);
  }
  EXPECT_EQ(cloudUIDs(), std::vector<std::string>{"30002"});
  EXPECT_TRUE(a->page().waitFor("e2e.cardNames().join() === '乙'"));
  EXPECT_TRUE(b->page().waitFor("e2e.cardNames().join() === '乙'"));
  EXPECT_TRUE(b->logged("已在其他电脑删除，按用户选择删除本机账号"));
}

}  // namespace
}  // namespace vn::app
