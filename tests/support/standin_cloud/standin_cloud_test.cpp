// The stand-in cloud answers as the desktop program expects; the client's own tests go through
// it over sockets, so these check the service's rules that the client tests cannot see.
#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "support/standin_cloud/server.h"

namespace vn::standin {
namespace {

// The body comes before the headers here because more callers need one; CloudRequest itself has
// them the other way round.
CloudRequest request(std::string method, std::string target, std::string body = {},
                     std::map<std::string, std::string> headers = {}) {
  return {std::move(method), std::move(target), std::move(headers), std::move(body)};
}

// Parses without exceptions: a body that is not JSON gives a discarded value, so the caller's
// expectation fails instead of the parser throwing.
json bodyOf(const CloudReply& r) { return json::parse(r.body, nullptr, false); }

struct SignedIn {
  std::string token, cookie;
};

// Signs in through the login route and returns both credentials of the one sign-in. A refused
// login gives two empty strings, which is why a test may check the token before using it.
SignedIn signIn(CloudWorld& world, const std::string& user, const std::string& password) {
  CloudReply r = world.answer(request("POST", "/api/login", json{{"username", user}, {"password", password}}.dump()));
  if (r.status != 200 || r.setCookies.empty()) return {};
  // Keeps the name=value pair and cuts the attributes, as a Cookie header wants it:
  // "vn_session=abc; Path=/" becomes "vn_session=abc". Without a semicolon find() gives npos and
  // the whole value stays.
  std::string cookie = r.setCookies[0].substr(0, r.setCookies[0].find(';'));
  return {bodyOf(r)["token"].get<std::string>(), cookie};
}

std::map<std::string, std::string> bearer(const SignedIn& s) { return {{"authorization", "Bearer " + s.token}}; }

TEST(StandinCloudTest, SignInGivesTokenAndCookieEachOfWhichAuthenticates) {
  CloudWorld world;
  const int64_t id = world.addUser("alice", "pw");
  SignedIn s = signIn(world, "alice", "pw");
  ASSERT_FALSE(s.token.empty());
  // Each round sends one credential alone, so neither can pass on the strength of the other.
  for (const auto& headers : {bearer(s), std::map<std::string, std::string>{{"cookie", s.cookie}}}) {
    CloudReply me = world.answer(request("GET", "/api/me", {}, headers));
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(bodyOf(me)["user"]["id"], id);
  }
  EXPECT_EQ(world.answer(request("POST", "/api/logout", {}, bearer(s))).status, 200);
  // Logging out ends the cookie of the same sign-in too.
  EXPECT_EQ(world.answer(request("GET", "/api/me", {}, {{"cookie", s.cookie}})).status, 401);
}

TEST(StandinCloudTest, RefusalsCarryTheStatusAndCodeClientsJudgeThemBy) {
  CloudWorld world;
  world.addUser("alice", "pw");
  world.addUser("off", "pw", /*disabled=*/true);
  EXPECT_EQ(world.answer(request("POST", "/api/login", R"({"username":"alice","password":"no"})")).status, 401);
  EXPECT_EQ(world.answer(request("POST", "/api/login", R"({"username":"off","password":"pw"})")).status, 403);
  CloudReply anonymous = world.answer(request("GET", "/api/me"));
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(bodyOf(anonymous)["loggedIn"], false);

  SignedIn s = signIn(world, "alice", "pw");
  // The sign-in is made before it is revoked, so the 401 below must carry SESSION_REVOKED and not
  // just look like the anonymous refusal above.
  world.revokeSessions("alice");
  CloudReply revoked = world.answer(request("GET", "/api/me", {}, bearer(s)));
  EXPECT_EQ(revoked.status, 401);
  EXPECT_EQ(bodyOf(revoked)["code"], "SESSION_REVOKED");
}

TEST(StandinCloudTest, AccountsBelongToTheirUserAndDeletionsAreReported) {
  CloudWorld world;
  const int64_t alice = world.addUser("alice", "pw");
  const int64_t bob = world.addUser("bob", "pw");
  SignedIn a = signIn(world, "alice", "pw");
  const std::string list = "/api/accounts?userId=" + std::to_string(alice);
  ASSERT_EQ(world.answer(request("POST", "/api/accounts",
                                 json{{"userId", alice}, {"uid", "1001"}, {"name", "A"}, {"id", "x1"}}.dump(), bearer(a)))
                .status,
            200);
  EXPECT_EQ(world.answer(request("POST", "/api/accounts", json{{"userId", bob}, {"uid", "2"}}.dump(), bearer(a))).status, 403);
  EXPECT_EQ(world.answer(request("GET", "/api/accounts?userId=" + std::to_string(bob), {}, bearer(a))).status, 403);
  EXPECT_EQ(world.answer(request("PUT", "/api/accounts/x1", R"({"name":"B"})", bearer(a))).status, 200);
  EXPECT_EQ(bodyOf(world.answer(request("GET", list, {}, bearer(a))))["data"][0]["name"], "B");

  EXPECT_EQ(world.answer(request("DELETE", "/api/accounts/x1", {}, bearer(a))).status, 200);
  json after = bodyOf(world.answer(request("GET", list, {}, bearer(a))));
  EXPECT_TRUE(after["data"].empty());
  // As the real service: the list says nothing of what was deleted from it.
  EXPECT_EQ(after, (json{{"success", true}, {"data", json::array()}}));
}

// Plays the server's part by hand: takeFault() first, then refusal() for a fault or answer()
// without one.
TEST(StandinCloudTest, FaultsApplyToTheirRouteForTheirCountAndAreRecorded) {
  CloudWorld world;
  // One time only: the first takeFault() below uses it up and the second finds nothing.
  world.addFault(CloudFault::on("/api/me", CloudFault::Kind::serverError, 1));
  const CloudRequest me = request("GET", "/api/me");
  auto fault = world.takeFault(me);
  ASSERT_TRUE(fault);
  EXPECT_EQ(world.refusal(*fault, me).status, 500);
  EXPECT_FALSE(world.takeFault(me));
  EXPECT_FALSE(world.takeFault(request("GET", "/control/received")));
  world.answer(request("GET", "/api/me", {}, {{"x-client-version", "1.0.20"}}));
  auto got = world.receivedAt("/api/me");
  // Only the answer() call is expected in the record; the direct refusal() before it adds no
  // entry.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].clientVersion, "1.0.20");
}

// Over a socket: the slow switch delays, cookies arrive as Set-Cookie headers, and the
// control API sets up what a demo needs.
TEST(StandinCloudTest, ServesOverLoopbackWithControlRoutes) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  StandinCloud cloud;
  ASSERT_TRUE(cloud.start());
  auto exchange = [&](http::verb verb, const std::string& target, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), cloud.port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  };
  auto user = exchange(http::verb::post, "/control/user", R"({"username":"demo","password":"pw"})");
  EXPECT_EQ(user.result_int(), 200u);
  auto login = exchange(http::verb::post, "/api/login", R"({"username":"demo","password":"pw"})");
  EXPECT_EQ(login.result_int(), 200u);
  EXPECT_NE(std::string(login[http::field::set_cookie]).find("vn_session="), std::string::npos);

  exchange(http::verb::post, "/control/fault", R"({"path":"/api/version","kind":"slow","delayMs":300,"times":1})");
  const auto before = std::chrono::steady_clock::now();
  auto version = exchange(http::verb::get, "/api/version", "");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_EQ(json::parse(version.body())["version"], "1.0.20");

  // A file served in pieces arrives whole, after the pieces' delays.
  exchange(http::verb::post, "/control/file",
           R"({"path":"/files/a.bin","contentBase64":"MDEyMzQ1Njc4OQ==","pieceBytes":4,"pieceDelayMs":150})");
  const auto fileStart = std::chrono::steady_clock::now();
  auto file = exchange(http::verb::get, "/files/a.bin", "");
  EXPECT_GE(std::chrono::steady_clock::now() - fileStart, std::chrono::milliseconds(300));
  EXPECT_EQ(file.body(), "0123456789");

  auto offered = exchange(http::verb::post, "/control/package",
                          R"({"key":"k","name":"p.zip","version":"2","contentBase64":"eA==","signature":"c2ln"})");
  EXPECT_EQ(offered.result_int(), 200u);
  const json packages = json::parse(exchange(http::verb::get, "/api/packages", "").body())["packages"];
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0]["signature"], "c2ln");
  EXPECT_EQ(packages[0]["size"], 1);
}

}  // namespace
}  // namespace vn::standin
