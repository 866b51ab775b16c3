// The sign-in session against the stand-in cloud: its files across starts, the remembered
// password at rest, refreshes that repair or end the sign-in, and the server address.
#include "cloud/cloud_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/atomic_file.h"
#include "base/damaged_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "cloud/app_config.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::cloud {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::CloudFault;
using K = CloudFault::Kind;

// Distinctive enough that finding it in a stored file or a log line can only mean that the
// password was written there.
constexpr const char* kPassword = "s3cret-Pa55";

class CloudSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VN_SERVER_URL");
    ASSERT_TRUE(cloud.start());
    userId = cloud.world().addUser("alice", kPassword);
    ASSERT_TRUE(SaveApp(desktopDir(), {cloud.origin(), "", std::nullopt}));
  }
  void TearDown() override { ::unsetenv("VN_SERVER_URL"); }

  std::string desktopDir() const { return dir / "desktop"; }
  std::string file(const std::string& name) const { return desktopDir() + "/" + name; }
  // A file that cannot be read gives an empty string, so a search in it finds nothing and raises
  // no error.
  std::string read(const std::string& name) const { return readFile(file(name)).value_or(""); }
  // With exceptions switched off, damaged text parses to a discarded value instead of throwing.
  json readJson(const std::string& name) const { return json::parse(read(name), nullptr, false); }

  // Builds a session on the shared folder, as a program start would. Without an argument it uses
  // the fixture's protector, so secrets written by one session can be opened by the next; passing
  // another protector stands for a different user or machine.
  std::unique_ptr<CloudSession> open(std::shared_ptr<platform::CredentialProtector> protector = nullptr) {
    CloudSession::Options o;
    o.clock = clock;
    o.protector = protector ? protector : this->protector;
    o.client.timeout = std::chrono::seconds(5);
    return std::make_unique<CloudSession>(dir.path(), std::move(o));
  }

  size_t meCalls() { return cloud.world().receivedAt("/api/me").size(); }

  testing::ScratchDir dir;
  standin::StandinCloud cloud;
  int64_t userId = 0;
  // Time moves only when a test advances it, so hourly work can be checked without waiting.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Must stay declared after dir: members are initialised in declaration order, and the key file's
  // path is built from dir.
  std::shared_ptr<platform::CredentialProtector> protector = platform::newCredentialProtector(dir / "protect.key");
};

TEST_F(CloudSessionTest, SignInSurvivesARestartWithSecretsProtectedAndNeverLogged) {
  log::ScopedCapture logs;
  {
    auto s = open();
    ASSERT_TRUE(s->Login("alice", kPassword, true));
    EXPECT_EQ(s->CloudUserID(), userId);
  }
  // Protected at rest: neither the password nor the token nor the cookie is readable.
  const std::string token = cloud.world().receivedAt("/api/me").back().authorization.substr(7);
  // The token searched for was cut from the recorded header by dropping the seven characters of
  // "Bearer ". This relies on the login having made a call to /api/me, as nothing else has called
  // the service yet.
  for (const char* name : {kSessionFile, kLoginFile}) {
    EXPECT_EQ(read(name).find(kPassword), std::string::npos) << name;
    EXPECT_EQ(read(name).find(token), std::string::npos) << name;
    EXPECT_EQ(fs::status(file(name)).permissions() & fs::perms::others_read, fs::perms::none);
  }
  EXPECT_EQ(read(kSessionFile).find("sid-"), std::string::npos);
  EXPECT_EQ(readJson(kSessionFile)["v"], 2);
  EXPECT_EQ(readJson(kSessionFile)["server"], cloud.origin());
  EXPECT_EQ(readJson(kUserFile)["user_id"], userId);
  EXPECT_EQ(readJson(kLastFile)["username"], "alice");

  // The first session was destroyed at the end of its block, so what this one knows comes from the
  // files.
  auto next = open();
  SignInStatus st = next->Status();
  EXPECT_TRUE(st.loggedIn);
  EXPECT_EQ(st.username, "alice");
  EXPECT_EQ(st.savedUsername, "alice");
  EXPECT_EQ(st.lastUsername, "alice");
  EXPECT_EQ(next->CloudUserID(), userId);
  // No network call was needed before signed-in calls work.
  ASSERT_TRUE(next->CloudListAccountsInfo());
  EXPECT_EQ(cloud.world().receivedAt("/api/accounts").back().authorization, "Bearer " + token);

  for (const auto& line : logs->lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

  // Another user's (or machine's) key opens nothing: signed out, nothing remembered.
  auto stranger = open(platform::newCredentialProtector(dir / "other.key"));
  // The files are the same as before and just the key differs, so being signed out here is due to
  // the protection and not to missing data.
  EXPECT_FALSE(stranger->Status().loggedIn);
  EXPECT_EQ(stranger->Status().savedUsername, "");
}

TEST_F(CloudSessionTest, StaleForeignAndBrokenFilesAreNotUsed) {
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    bool deleted;
    const char* logLine;
  };
  const std::string foreign = json{{"v", 2}, {"cookies", {{{"name", "a"}, {"value", "b"}}}}, {"token", "t"},
                                   {"username", "alice"}, {"server", "http://elsewhere:1"}}
                                  .dump();
  const std::string noCookies = json{{"v", 2}, {"cookies", json::array()}, {"token", "t"}, {"username", "alice"}}.dump();
  const Case cases[] = {
      {"session of another version", kSessionFile, R"({"v":1,"cookies":[{"name":"a","value":"b"}]})", true,
       "[授权] 旧版本地文件已作废: session.json"},
      {"session of another server", kSessionFile, foreign, true, "已作废"},
      {"session without cookies", kSessionFile, noCookies, false, ""},
      {"session that does not decode (kept aside)", kSessionFile, "{oops", true, "[授权] 读登录态失败: "},
      {"remembered password of another version", kLoginFile, R"({"v":3,"username":"a","secret":"x"})", true,
       "[授权] 旧版本地文件已作废: login.json"},
      {"remembered password that is damaged", kLoginFile, R"({"v":2,"server":"x","username":"a","secret":"!!"})", false,
       "[授权] 记住的密码已损坏（按没记住处理）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFileAtomic(file(c.name), c.content));
    log::ScopedCapture logs;
    auto s = open();
    EXPECT_FALSE(s->Status().loggedIn);
    EXPECT_EQ(s->Status().savedUsername, "");
    EXPECT_EQ(fs::exists(file(c.name)), !c.deleted);
    if (*c.logLine) {
      EXPECT_TRUE(logs->contains(c.logLine));
    }
    fs::remove(file(c.name));
  }
}

// A damaged file never ends the start: it is kept aside under a dated name, the user is told,
// and the session goes on without it.
TEST_F(CloudSessionTest, DamagedFilesAreKeptAsideWithANoticeAndTheStartGoesOn) {
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    const char* reason;  // in the notice
  };
  const Case cases[] = {
      {"user id a text", kUserFile, R"({"v":2,"user_id":"x","username":"alice"})", "user_id 应为整数"},
      {"user id beyond 64 bits", kUserFile, R"({"v":2,"user_id":1e19,"username":"alice"})", "user_id"},
      {"user id with a fraction", kUserFile, R"({"v":2,"user_id":1.5,"username":"alice"})", "user_id 应为整数"},
      {"user name a number", kUserFile, R"({"v":2,"user_id":5,"username":7})", "username 应为文本"},
      {"session not JSON", kSessionFile, "{oops", "格式错误"},
      {"session cookies no list", kSessionFile, R"({"v":2,"cookies":"a=b","username":"alice"})", "cookies 应为列表"},
      {"session cookie value a number", kSessionFile, R"({"v":2,"cookies":[{"name":"a","value":1}]})", "value 应为文本"},
      {"remembered password's user a number", kLoginFile, R"({"v":2,"server":"x","username":5,"secret":"s"})",
       "username 应为文本"},
      {"last user a list", kLastFile, R"([1,2])", "格式错误"},
      {"last server an object", kLastFile, R"({"v":2,"server":{},"username":"a"})", "server 应为文本"},
      {"app settings not JSON", kAppFile, "server_url=http://x", "格式错误"},
      {"app mode a text", kAppFile, R"({"server_url":"http://x","app_mode":"on"})", "app_mode 应为 true 或 false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFileAtomic(file(c.name), c.content));
    log::ScopedCapture logs;
    auto s = open();
    EXPECT_FALSE(s->Status().loggedIn);
    EXPECT_EQ(s->CloudUserID(), 0);
    ASSERT_EQ(s->notices().size(), 1u);
    const Notice& n = s->notices()[0];
    EXPECT_EQ(n.kind, kDataFileDamagedNotice);
    EXPECT_NE(n.message.find(c.name), std::string::npos) << n.message;
    EXPECT_NE(n.message.find(c.reason), std::string::npos) << n.message;
    EXPECT_FALSE(fs::exists(file(c.name)));
    std::string copy;
    for (const auto& e : fs::directory_iterator(desktopDir())) {
      if (e.path().filename().string().starts_with(std::string(c.name) + ".unreadable-")) copy = e.path().string();
    }
    ASSERT_NE(copy, "");
    EXPECT_EQ(readFile(copy).value_or(""), c.content);
    EXPECT_NE(n.message.find(copy), std::string::npos) << n.message;
    EXPECT_TRUE(logs->contains("[授权] 无法读取的"));
    // Told once: the next start finds nothing to complain about.
    EXPECT_TRUE(open()->notices().empty());
    fs::remove(copy);
    if (std::string(c.name) == kAppFile) ASSERT_TRUE(SaveApp(desktopDir(), {cloud.origin(), "", std::nullopt}));
  }
}

TEST_F(CloudSessionTest, AUserRecordWhoseIdIsNoNumberLeavesTheSignInIntact) {
  { ASSERT_TRUE(open()->Login("alice", kPassword, true)); }
  ASSERT_TRUE(writeFileAtomic(file(kUserFile), R"({"v":2,"user_id":"x","username":"alice"})"));
  auto s = open();
  EXPECT_TRUE(s->Status().loggedIn);
  EXPECT_EQ(s->CloudUserID(), 0);
  EXPECT_EQ(s->notices().size(), 1u);
  // The next sign-in writes a good record again.
  ASSERT_TRUE(s->Login("alice", kPassword, true));
  EXPECT_EQ(s->CloudUserID(), userId);
  EXPECT_TRUE(open()->notices().empty());
}

TEST_F(CloudSessionTest, RememberFalseForgetsAnEarlierPassword) {
  auto s = open();
  ASSERT_TRUE(s->Login("alice", kPassword, true));
  ASSERT_TRUE(fs::exists(file(kLoginFile)));
  // Signing in without "remember" has to delete the stored password of the earlier sign-in, not
  // merely refrain from storing a new one.
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  EXPECT_FALSE(fs::exists(file(kLoginFile)));
  EXPECT_EQ(s->Status().savedUsername, "");
}

TEST_F(CloudSessionTest, WrongPasswordIsReturnedAndChangesNothing) {
  auto s = open();
  // Asks for the password to be remembered, which shows that it is stored after the service has
  // accepted it and not before.
  auto r = s->Login("alice", "wrong", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "用户名或密码错误");
  EXPECT_FALSE(s->Status().loggedIn);
  EXPECT_FALSE(fs::exists(file(kLoginFile)));
}

// What one refresh makes of the service's answer to "who am I".
TEST_F(CloudSessionTest, RefreshRepairsOrEndsTheSignIn) {
  struct Case {
    const char* what;
    // Runs after the sign-in and before the refresh, so a row changes the service's mind about a
    // session that already exists.
    std::function<void(standin::CloudWorld&)> arrange;
    bool signedIn;
    bool remembered;
  };
  const Case cases[] = {
      {"session expired, password still good: signed in again",
       [](auto& w) { w.addFault(CloudFault::on("/api/me", K::unauthorized, 1)); }, true, true},
      {"session expired, password changed: signed out and forgotten",
       [](auto& w) {
         w.addFault(CloudFault::on("/api/me", K::unauthorized, 1));
         // Adding an existing user replaces the password. The 401 above ends the session, and the
         // automatic sign-in with the remembered password then fails as well, so both are dropped.
         w.addUser("alice", "changed");
       },
       false, false},
      {"session revoked by an administrator: signed out, password forgotten, no automatic sign-in",
       [](auto& w) { w.revokeSessions("alice"); }, false, false},
      {"service error: still signed in",
       [](auto& w) { w.addFault(CloudFault::on("/api/me", K::serverError, 1)); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the original password back, since the row before may have changed it.
    cloud.world().addUser("alice", kPassword);
    auto s = open();
    ASSERT_TRUE(s->Login("alice", kPassword, true));
    const size_t logins = cloud.world().receivedAt("/api/login").size();
    c.arrange(cloud.world());
    (void)s->Refresh();
    EXPECT_EQ(s->Status().loggedIn, c.signedIn);
    EXPECT_EQ(s->Status().savedUsername, c.remembered ? "alice" : "");
    EXPECT_EQ(fs::exists(file(kLoginFile)), c.remembered);
    EXPECT_EQ(fs::exists(file(kSessionFile)), c.signedIn);
    if (!c.remembered) {
      // Giving up may cost at most one automatic attempt: repeating a sign-in with a password that
      // was refused would not help.
      EXPECT_LE(cloud.world().receivedAt("/api/login").size(), logins + 1);
    }
    // A fault that was not used up would otherwise hit the next row. The logout then clears the
    // stored sign-in, and has to succeed even for rows that are already signed out.
    cloud.world().clearFaults();
    ASSERT_TRUE(s->Logout());
  }
}

TEST_F(CloudSessionTest, RevokedSessionDuringACloudCallEndsTheSignIn) {
  auto s = open();
  ASSERT_TRUE(s->Login("alice", kPassword, true));
  cloud.world().revokeSessions("alice");
  // The revocation is noticed by an ordinary account call here, without a refresh, and has the
  // same effect: signed out and the password forgotten.
  auto list = s->CloudListAccountsInfo();
  ASSERT_FALSE(list);
  EXPECT_FALSE(s->Status().loggedIn);
  EXPECT_EQ(s->Status().savedUsername, "");
  auto again = s->CloudListAccountsInfo();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "未登录");
}

TEST_F(CloudSessionTest, OfflineRefreshKeepsTheSessionAndTheListenerHearsBothWays) {
  auto s = open();
  std::vector<SignInStatus> heard;
  s->SetOnChange([&](const SignInStatus& st) { heard.push_back(st); });
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].loggedIn);

  // A second session started from the files of the first. It reports into the same list, so heard
  // collects the changes of both.
  auto offline = open();
  offline->SetOnChange([&](const SignInStatus& st) { heard.push_back(st); });
  // Noted before the service stops, so that it can come back at the address the session has
  // stored.
  const uint16_t port = cloud.port();
  cloud.stop();
  EXPECT_FALSE(offline->Refresh());
  EXPECT_TRUE(offline->Status().loggedIn);
  EXPECT_TRUE(offline->Status().offline);
  ASSERT_TRUE(cloud.start({"127.0.0.1", port}));
  offline->Start();  // the start-up refresh reaches the service again
  // Start() does its refresh in the background, so the result has to be polled for.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !offline->Status().offline; }, std::chrono::seconds(30)));
  // Stopped before heard is read, because the listener appends to it while the session is running.
  offline->Stop();
  // Told when it went offline while signed in (a logged refresh) and when it came back.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_FALSE(heard.back().offline);
  EXPECT_TRUE(heard.back().loggedIn);
}

TEST_F(CloudSessionTest, RefreshesHourlyByTheClock) {
  auto s = open();
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  const size_t before = meCalls();
  s->Start();
  // Once the session sleeps on the clock, its start-up refresh is over. The count can then be
  // compared exactly, without a race.
  ASSERT_TRUE(clock->waitForSleepers(1));
  EXPECT_EQ(meCalls(), before + 1);  // the start-up refresh
  clock->advance(std::chrono::minutes(59));
  EXPECT_EQ(meCalls(), before + 1);
  // Completes the hour: 59 minutes brought no call, and the sixtieth brings one. The woken session
  // works on its own thread, hence the polling below.
  clock->advance(std::chrono::minutes(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return meCalls() == before + 2; }, std::chrono::seconds(30)));
  s->Stop();
  // A second Stop() has to be harmless.
  s->Stop();
}

TEST_F(CloudSessionTest, ServerAddressRulesAndTheEnvironmentOverride) {
  {
    auto s = open();
    EXPECT_EQ(s->SetServerURL("  ").error().message(), "服务器地址不能为空");
    EXPECT_EQ(s->SetServerURL("ftp://x").error().message(), "服务器地址需以 http:// 或 https:// 开头");
    // The scheme is compared with its case, so capitals are refused with the same text as a
    // foreign scheme.
    EXPECT_EQ(s->SetServerURL("HTTP://x").error().message(), "服务器地址需以 http:// 或 https:// 开头");
    ASSERT_TRUE(s->Login("alice", kPassword, true));
    // The same address again keeps the sign-in.
    ASSERT_TRUE(s->SetServerURL(cloud.origin() + "/"));
    EXPECT_TRUE(s->Status().loggedIn);

    // A really different address ends the sign-in and also forgets the remembered password, the
    // last user name and the stored user id, since these belong to an account on the old server.
    standin::StandinCloud other;
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(s->SetServerURL(other.origin()));
    SignInStatus st = s->Status();
    EXPECT_FALSE(st.loggedIn);
    EXPECT_EQ(st.savedUsername, "");
    EXPECT_EQ(st.lastUsername, "");
    EXPECT_EQ(st.serverUrl, other.origin());
    EXPECT_EQ(LoadApp(desktopDir()).ServerURL, other.origin());
    EXPECT_FALSE(fs::exists(file(kUserFile)));
  }
  ::setenv("VN_SERVER_URL", " http://override:9/ ", 1);
  log::ScopedCapture logs;
  auto s = open();
  EXPECT_EQ(s->ServerURL(), "http://override:9");
  // While the variable is set, a new address is still saved for later starts, and the log points
  // out that the variable is there.
  ASSERT_TRUE(s->SetServerURL(cloud.origin()));
  EXPECT_EQ(LoadApp(desktopDir()).ServerURL, cloud.origin());
  EXPECT_TRUE(logs->contains("环境变量 VN_SERVER_URL 已设置"));
}

// A sign-in that is still running when the address changes must not end up stored under the
// new address.
TEST_F(CloudSessionTest, ServerChangeWaitsForARefreshUnderWay) {
  {
    auto s = open();
    ASSERT_TRUE(s->Login("alice", kPassword, true));
  }
  fs::remove(file(kSessionFile));  // signed out, password remembered: a refresh signs in again
  auto s = open();
  cloud.world().addFault(CloudFault::on("/api/login", K::slow, 1, std::chrono::milliseconds(800)));
  std::thread refresh([&] { (void)s->Refresh(); });
  // The fault is used up when the service receives the login request, but the reply comes 800 ms
  // later. From here on the refresh is in the middle of its sign-in, which is the moment the
  // address has to change.
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }));
  standin::StandinCloud other;
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(s->SetServerURL(other.origin()));
  refresh.join();
  EXPECT_FALSE(s->Status().loggedIn);
  // The sign-in itself may have succeeded at the old server, yet its token must be found neither
  // in memory nor in the session file.
  EXPECT_EQ(s->Token(), "");
  EXPECT_FALSE(fs::exists(file(kSessionFile)));
  // A further start on the same files confirms that nothing was stored under the new address.
  EXPECT_TRUE(open()->Status().loggedIn == false);
}

TEST_F(CloudSessionTest, SignOutWaitsForARefreshUnderWayAndStaysSignedOut) {
  {
    auto s = open();
    ASSERT_TRUE(s->Login("alice", kPassword, true));
  }
  fs::remove(file(kSessionFile));  // signed out, password remembered: a refresh signs in again
  auto s = open();
  cloud.world().addFault(CloudFault::on("/api/login", K::slow, 1, std::chrono::milliseconds(800)));
  std::thread refresh([&] { (void)s->Refresh(); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }));
  ASSERT_TRUE(s->Logout());
  refresh.join();
  EXPECT_FALSE(s->Status().loggedIn);
  EXPECT_EQ(s->Status().savedUsername, "");
  EXPECT_FALSE(fs::exists(file(kSessionFile)));
  EXPECT_FALSE(fs::exists(file(kLoginFile)));
  EXPECT_FALSE(open()->Status().loggedIn);
}

}  // namespace
}  // namespace vn::cloud

namespace vn::cloud {
namespace {

// The service's answer to calls sent with the old token arrives after a new sign-in: the new
// sign-in stays. Each call is held at the service until the sign-in has been asked for.
TEST_F(CloudSessionTest, ARefusedRefreshSentBeforeASignInLeavesTheNewSignIn) {
  auto s = open();
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  cloud.world().addFault(CloudFault::on("/api/me", K::unauthorized, 1, std::chrono::seconds(3)));
  std::thread refresh([&] { (void)s->Refresh(); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }, std::chrono::seconds(30)));
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  refresh.join();
  EXPECT_TRUE(s->Status().loggedIn);
  EXPECT_FALSE(s->Token().empty());
  EXPECT_EQ(s->CloudUserID(), userId);
  EXPECT_TRUE(fs::exists(file(kSessionFile)));
}

TEST_F(CloudSessionTest, ARefusedCallSentBeforeASignInLeavesTheNewSignIn) {
  auto s = open();
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  cloud.world().addFault(CloudFault::on("/api/accounts", K::unauthorized, 1, std::chrono::seconds(3)));
  std::thread listing([&] { EXPECT_FALSE(s->CloudListAccountsInfo()); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }, std::chrono::seconds(30)));
  ASSERT_TRUE(s->Login("alice", kPassword, false));
  listing.join();
  EXPECT_TRUE(s->Status().loggedIn);
  EXPECT_FALSE(s->Token().empty());
  EXPECT_TRUE(fs::exists(file(kSessionFile)));
  EXPECT_TRUE(s->CloudListAccountsInfo());

  // A refusal of the session in use still ends it.
  cloud.world().addFault(CloudFault::on("/api/accounts", K::unauthorized, 1));
  EXPECT_FALSE(s->CloudListAccountsInfo());
  EXPECT_FALSE(s->Status().loggedIn);
  EXPECT_TRUE(s->Token().empty());
  EXPECT_FALSE(fs::exists(file(kSessionFile)));
}

}  // namespace
}  // namespace vn::cloud
