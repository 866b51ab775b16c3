// The cloud client against the stand-in cloud service over loopback.
#include "cloud/cloud_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/log.h"
#include "base/scratch_dir.h"
#include "cloud/api_error.h"
#include "cloud/version_info.h"
#include "support/standin_cloud/server.h"

namespace vn::cloud {
namespace {

using standin::CloudFault;
using K = CloudFault::Kind;

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    userId = cloud.world().addUser("alice", "pw");
    // The version info is set without naming a client, so it outlives a test. It is emptied both
    // here and in TearDown, to keep one test's headers out of the next.
    SetVersionInfo("", "");
  }
  void TearDown() override { SetVersionInfo("", ""); }

  // Queues a single prepared reply for a path. The fault has a count of 1, so it answers one
  // request and later calls get the service's normal behaviour again; a test that needs two odd
  // replies scripts twice.
  void script(const std::string& path, int status, std::string body, K kind = K::scripted) {
    CloudFault f = CloudFault::on(path, kind, 1);
    f.status = status;
    f.body = std::move(body);
    cloud.world().addFault(std::move(f));
  }

  standin::StandinCloud cloud;
  int64_t userId = 0;
};

TEST_F(CloudClientTest, BaseAddressLosesBlanksAndTrailingSlashes) {
  EXPECT_EQ(CloudClient("  http://h:1//  ").Base(), "http://h:1");
}

// Each reply of the service against what the caller gets from Me().
TEST_F(CloudClientTest, EnvelopeCases) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;  // empty: success
    // Whether isAuthErr must hold. The text alone does not decide: "未登录" with status 502 is false,
    // while a 400 with loggedIn false is true even though the service sent no message.
    bool auth;
    bool revoked = false;
  };
  // Longer than the 200 bytes an error text may take from a reply body, so the row using it
  // expects exactly the first 200 of these 300 letters.
  const std::string longText(300, 'z');
  const Case cases[] = {
      {"user payload", 200, R"({"success":true,"user":{"id":5,"username":"bob"}})", "", false},
      {"data payload when no user", 200, R"({"success":true,"data":{"id":6,"username":"d"}})", "", false},
      {"401 with empty body: status phrase", 401, "", "Unauthorized", true},
      {"403 with a message", 403, R"({"success":false,"message":"无权限"})", "无权限", true},
      {"502 saying 未登录 is no auth error", 502, R"({"success":false,"message":"未登录"})", "未登录", false},
      {"loggedIn false without message", 400, R"({"success":false,"loggedIn":false})", "未登录", true},
      {"auth words below 500", 400, R"({"success":false,"message":"登录已过期，请重新登录"})", "登录已过期，请重新登录", true},
      {"success false at 200", 200, R"({"success":false,"message":"参数错误"})", "参数错误", false},
      {"body that is not JSON", 200, "  <html>oops</html>  ", "<html>oops</html>", false},
      {"long body cut to 200 bytes", 500, longText, longText.substr(0, 200), false},
      {"success without payload", 200, R"({"success":true})", "服务端未返回数据", false},
      {"null payload", 200, R"({"success":true,"data":null})", "服务端未返回数据", false},
      {"payload of the wrong shape", 200, R"({"success":true,"data":[1]})", "解析响应失败: payload is not an object", false},
      {"revoked session", 401, R"({"success":false,"code":"SESSION_REVOKED","message":"下线"})", "下线", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script("/api/me", c.status, c.body);
    // A fresh client per row, so no token or cookie from one reply can influence how the next one
    // is judged.
    CloudClient client(cloud.origin());
    auto me = client.Me();
    if (c.error.empty()) {
      ASSERT_TRUE(me) << me.error().message();
      EXPECT_NE(me->ID, 0);
      // Success rows stop here, because the checks below read me.error(), which exists only on
      // failure.
      continue;
    }
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().message(), c.error);
    EXPECT_EQ(isAuthErr(me.error()), c.auth);
    EXPECT_EQ(isSessionRevoked(me.error()), c.revoked);
    // Wrapping keeps the judgement.
    EXPECT_EQ(isAuthErr(Error::wrap("拉取云端账号失败", me.error())), c.auth);
  }
}

TEST_F(CloudClientTest, SignInSendsNoBearerTokenAndKeepsTheOneItReceives) {
  CloudClient client(cloud.origin());
  // Planted so that the check on the recorded login request means something: a client without a
  // token would send an empty authorization in any case.
  client.SetToken("stale");
  auto user = client.Login("alice", "pw");
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(user->ID, userId);
  EXPECT_EQ(user->Username, "alice");
  auto logins = cloud.world().receivedAt("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].authorization, "");
  const std::string token = client.Token();
  EXPECT_TRUE(token.starts_with("tok-"));

  ASSERT_TRUE(client.Me());
  EXPECT_EQ(cloud.world().receivedAt("/api/me").back().authorization, "Bearer " + token);

  // A success without a token keeps the old one; one with a token replaces it.
  script("/api/me", 200, R"({"success":true,"user":{"id":1,"username":"a"},"token":""})");
  ASSERT_TRUE(client.Me());
  EXPECT_EQ(client.Token(), token);
  script("/api/me", 200, R"({"success":true,"user":{"id":1,"username":"a"},"token":"fresh"})");
  ASSERT_TRUE(client.Me());
  EXPECT_EQ(client.Token(), "fresh");
}

TEST_F(CloudClientTest, SignInPathWithQueryStillSendsNoToken) {
  CloudClient client(cloud.origin());
  // The token is held while the sign-in path carries a query. The path therefore has to be
  // recognised without "?from=desktop", or "Bearer held" would go out with the login.
  client.SetToken("held");
  (void)client.doEnvelope("POST", "/api/login?from=desktop", nlohmann::json{{"username", "x"}, {"password", "y"}});
  EXPECT_EQ(cloud.world().receivedAt("/api/login").back().authorization, "");
}

TEST_F(CloudClientTest, CookiesAreKeptSentBackAndRestorable) {
  CloudClient client(cloud.origin());
  ASSERT_TRUE(client.Login("alice", "pw"));
  // Emptied so that the next call carries no bearer token and can succeed only through the cookie
  // received at sign-in.
  client.SetToken("");
  // Without a token the sign-in cookie alone authenticates.
  ASSERT_TRUE(client.Me());
  auto cookies = client.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "vn_session");
  EXPECT_NE(cloud.world().receivedAt("/api/me").back().cookie.find("vn_session="), std::string::npos);

  // Another client (the next program start) given the stored cookies is signed in too.
  CloudClient next(cloud.origin() + "/");
  next.SetCookies(cookies);
  EXPECT_EQ(next.Cookies(), cookies);
  EXPECT_TRUE(next.Me());
  // A base address that cannot be parsed gives an empty cookie list instead of a failure.
  EXPECT_TRUE(CloudClient("not an address").Cookies().empty());
}

TEST_F(CloudClientTest, VersionHeadersGoOnEveryCallWhenSet) {
  SetVersionInfo(" 1.0.20 ", "");
  CloudClient client(cloud.origin());
  (void)client.Me();
  auto first = cloud.world().receivedAt("/api/me").back();
  EXPECT_EQ(first.clientVersion, "1.0.20");
  EXPECT_EQ(first.injectVersion, "");
  // The client was built before this change, yet its next request carries the new value: the
  // headers are taken from the current version info at call time, not fixed at construction.
  SetVersionInfo("1.0.20", "2.3.4");
  (void)client.Login("alice", "pw");
  EXPECT_EQ(cloud.world().receivedAt("/api/login").back().injectVersion, "2.3.4");
}

TEST_F(CloudClientTest, TransportFailuresGetFriendlyTextsAndALogLine) {
  log::ScopedCapture logs;
  // Started and stopped again to get an address on this machine where nothing listens any more, so
  // that the connection is refused at once and not left to time out.
  standin::StandinCloud closed;
  ASSERT_TRUE(closed.start());
  const std::string gone = closed.origin();
  closed.stop();
  auto refused = CloudClient(gone).Me();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "连不上服务器，请检查网络或服务器地址后重试");
  // The friendly text replaces the technical one for the user, but the original error stays
  // reachable as the cause.
  EXPECT_NE(refused.error().cause(), nullptr);
  EXPECT_TRUE(logs->contains("[授权] GET /api/me 请求失败: "));

  // The .invalid top-level domain is reserved and does not resolve, which gives a name lookup
  // failure without depending on a real host.
  auto unresolved = CloudClient("http://no-such-host.invalid").Me();
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().message(), "连不上服务器（域名解析失败），请检查网络或服务器地址后重试");

  // The reply is held back for 3000 ms against a client timeout of 300 ms, so the client gives up
  // long before the service answers.
  cloud.world().addFault(CloudFault::on("/api/me", K::slow, 1, std::chrono::milliseconds(3000)));
  auto slow = CloudClient(cloud.origin(), {.timeout = std::chrono::milliseconds(300)}).Me();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "连接服务器超时，请检查网络后重试");
  // A timeout says nothing about the sign-in. Were it judged an auth error, a slow network would
  // look like an ended session to callers.
  EXPECT_FALSE(isAuthErr(slow.error()));
}

TEST_F(CloudClientTest, ReplyBodiesAreCutAtFourMebibytes) {
  log::ScopedCapture logs;
  cloud.world().addFault(CloudFault::on("/api/me", K::oversize, 1));
  auto me = CloudClient(cloud.origin()).Me();
  ASSERT_FALSE(me);
  // The cut body no longer decodes, so it is shown as text: its first 200 bytes.
  EXPECT_EQ(me.error().message().size(), 200u);
  EXPECT_TRUE(me.error().message().starts_with(R"({"success":true,"data":"xxx)"));
  // The log reports a failure together with HTTP 200, because it was the decoding that failed and
  // not the request.
  EXPECT_TRUE(logs->contains("失败（HTTP 200）"));
}

TEST_F(CloudClientTest, AccountRowsRoundTripAndOddListsAreHandled) {
  CloudClient client(cloud.origin());
  ASSERT_TRUE(client.Login("alice", "pw"));
  CloudAccount a;
  a.ID = "id 1/x";
  a.UID = a.ProfileDir = "1001";
  a.Name = "甲";
  a.Order = 3;
  a.TokenExpireAt = 9;
  ASSERT_TRUE(client.CreateAccount(userId, a));
  auto created = nlohmann::json::parse(cloud.world().receivedAt("/api/accounts").back().body);
  EXPECT_FALSE(created.contains("order"));
  EXPECT_EQ(created["userId"], userId);

  // Ids travel as one escaped path segment.
  ASSERT_TRUE(client.UpdateAccount("id 1/x", {{"name", "乙"}}));
  EXPECT_EQ(cloud.world().receivedAt("/api/accounts/id%201%2Fx").size(), 1u);
  auto list = client.ListAccountsInfo(userId);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->rows.size(), 1u);
  EXPECT_EQ(list->rows[0].Name, "乙");
  EXPECT_EQ(list->rows[0].TokenExpireAt, 9);
  ASSERT_TRUE(client.DeleteAccount("id 1/x"));
  list = client.ListAccountsInfo(userId);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->rows.empty());
  EXPECT_TRUE(list->deleted.empty()) << "the service lists no deletions";
  EXPECT_EQ(list->userId, userId);
  EXPECT_EQ(list->server, cloud.origin());

  script("/api/accounts", 200, R"({"success":true,"data":null})");
  auto empty = client.ListAccountsInfo(userId);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  script("/api/accounts", 200, R"({"success":true,"data":{"uid":"1"}})");
  auto odd = client.ListAccountsInfo(userId);
  ASSERT_FALSE(odd);
  EXPECT_TRUE(odd.error().message().starts_with("解析账号列表失败: "));
}

// A service that lists deletions beside the rows: whatever shape its entries take, the rows
// are listed; only well-formed entries count, and a time that is no number reads as 0.
TEST_F(CloudClientTest, ADeletedListOfAnyShapeNeverFailsTheListing) {
  CloudClient client(cloud.origin());
  ASSERT_TRUE(client.Login("alice", "pw"));
  script("/api/accounts", 200, R"({"success":true,"data":[{"id":"c1","uid":"7"}],"deleted":[
    {"uid":"1001","deletedAt":"yesterday"}, {"uid":"1002","deletedAt":1e30}, {"uid":"1003","deletedAt":17},
    {"uid":5}, "1004", null, {"deletedAt":3}]})");
  auto list = client.ListAccountsInfo(userId);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->rows.size(), 1u);
  ASSERT_EQ(list->deleted.size(), 3u);
  EXPECT_EQ(list->deleted[0].UID, "1001");
  EXPECT_EQ(list->deleted[0].DeletedAt, 0);
  EXPECT_EQ(list->deleted[1].DeletedAt, 0);
  EXPECT_EQ(list->deleted[2].DeletedAt, 17);
  script("/api/accounts", 200, R"({"success":true,"data":[],"deleted":{"uid":"1"}})");
  auto notAList = client.ListAccountsInfo(userId);
  ASSERT_TRUE(notAList);
  EXPECT_TRUE(notAList->deleted.empty());
}

TEST_F(CloudClientTest, LogoutOfAGoneSignInCountsAsDone) {
  CloudClient client(cloud.origin());
  ASSERT_TRUE(client.Login("alice", "pw"));
  ASSERT_TRUE(client.Logout());
  EXPECT_TRUE(client.Logout());  // 401 now: already signed out
  // Forgiving the 401 must not hide other failures: a 500 from the same path is passed on to the
  // caller.
  script("/api/logout", 500, R"({"success":false,"message":"坏了"})");
  EXPECT_FALSE(client.Logout());
}

TEST_F(CloudClientTest, PackagesResolveSameOriginAndDownloadsKeepTheCap) {
  testing::ScratchDir dir;
  CloudClient client(cloud.origin());
  cloud.world().putPackage("core", "核心包", "1.2", "zip-bytes");
  auto list = client.ListPackages();
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].URL, cloud.origin() + "/files/packages/core-1.2.zip");
  ASSERT_TRUE(client.DownloadPackage((*list)[0].URL, dir / "core.zip"));
  // "zip-bytes" has nine characters, so the size shows that the file arrived whole.
  EXPECT_EQ(std::filesystem::file_size(dir / "core.zip"), 9u);

  // The valid core package is still on the service at this point. One package with an address on
  // another host makes the whole listing fail; it is not skipped.
  cloud.world().putPackage("evil", "外包", "1", "x", "http://elsewhere.example/p.zip");
  auto foreign = client.ListPackages();
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "包 外包 的下载地址不是同源: http://elsewhere.example/p.zip");

  auto missing = client.DownloadPackage(cloud.origin() + "/files/none.zip", dir / "none.zip");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.zip"));

  // One byte over the limit, the smallest body that has to be refused. No part of it may remain at
  // the target path afterwards.
  cloud.world().putFile("/files/big.zip", std::string(kMaxPackageBytes + 1, 'b'));
  auto big = client.DownloadPackage(cloud.origin() + "/files/big.zip", dir / "big.zip");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "注入包超过 64MB 上限，拒绝下载");
  EXPECT_FALSE(std::filesystem::exists(dir / "big.zip"));
}

// The service is an outside party: a reply of another shape is refused with an error on the
// caller's thread (the updater's), never thrown past it.
TEST_F(CloudClientTest, RepliesOfAnotherShapeAreRefusedNotThrown) {
  CloudClient client(cloud.origin());
  struct Case {
    const char* what;
    const char* path;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"package list success a number", "/api/packages", R"({"success":1,"packages":[]})", R"({"success":1,"packages":[]})"},
      {"package list success a text", "/api/packages", R"({"success":"true","message":"坏"})", "坏"},
      {"package list message a number", "/api/packages", R"({"success":0,"message":5})", R"({"success":0,"message":5})"},
      {"sign-in user id a text", "/api/login", R"({"success":true,"user":{"id":"5","username":"alice"}})", "服务端未返回用户信息"},
      {"sign-in user id beyond 64 bits", "/api/login", R"({"success":true,"user":{"id":1e19,"username":"alice"}})",
       "服务端未返回用户信息"},
      {"sign-in user id with a fraction", "/api/login", R"({"success":true,"user":{"id":1.5,"username":"alice"}})",
       "服务端未返回用户信息"},
      {"sign-in success a number", "/api/login", R"({"success":1,"user":{"id":5,"username":"alice"}})",
       R"({"success":1,"user":{"id":5,"username":"alice"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script(c.path, 200, c.body);
    Error e = std::string(c.path) == "/api/packages" ? client.ListPackages().error() : client.Login("alice", "pw").error();
    EXPECT_EQ(e.message(), c.error);
  }
}

TEST_F(CloudClientTest, PackageRecordsCarryTheirSignatureWhenPublishedWithOne) {
  CloudClient client(cloud.origin());
  cloud.world().putPackage("signed", "a.zip", "1", "x");
  cloud.world().putPackage("plain", "b.zip", "1", "y");
  cloud.world().signPackage("signed", "c2lnbmF0dXJl");
  auto list = client.ListPackages();
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Signature, "c2lnbmF0dXJl");
  EXPECT_EQ((*list)[1].Signature, "");
}

}  // namespace
}  // namespace vn::cloud
