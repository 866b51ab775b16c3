// The intel gateway between a page and the stand-in cloud: every unauthorised request shape is
// refused without reaching the cloud; allowed ones are forwarded with the desktop's token.
#include "intel/intel_gateway.h"

#include <gtest/gtest.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <future>

#include "base/log.h"
#include "intel/fake_cloud_access.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::intel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using standin::CloudFault;

using FakeAccess = testing::FakeCloudAccess;

// The full response is kept beside status and body so that tests can check headers.
struct Answer {
  int status = 0;
  std::string body;
  http::response<http::string_body> res;
};

class IntelGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    // The trailing slash is deliberate input: forwarded targets must still come out with a single
    // slash, which the exact target checked in the CORS test shows.
    access->server = cloud.origin() + "/";
    access->token = "tok-desktop";
    IntelGateway::Options o;
    o.allowedDomain = "rivergame.net";
    // With a manual clock the forwarding limit is reached by advancing it, not by waiting.
    o.clock = clock;
    gateway = std::make_unique<IntelGateway>(access, o);
    ASSERT_TRUE(gateway->Start());
    port = static_cast<uint16_t>(std::stoi(gateway->BaseURL().substr(gateway->BaseURL().rfind(':') + 1)));
  }

  // Opens a new connection for each request and blocks until the answer or the close, so tests
  // that act during a request call it from another thread.
  Answer send(http::verb method, const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {},
              std::string body = {}, std::string host = "", bool chunked = false) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(60));
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
    // Applied after Host, so a header given here replaces one of the same name.
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = std::move(body);
    req.prepare_payload();
    // Has to follow prepare_payload, which sets Content-Length for a string body. Switching to
    // chunked drops that header, so the server can't tell the size in advance.
    if (chunked) req.chunked(true);
    beast::error_code ec;
    http::write(stream, req, ec);  // a refused oversize body may be cut short by the server
    beast::flat_buffer buffer;
    Answer a;
    // Overwrites the write's error on purpose: a server that refuses a body early may still have
    // sent its answer, and that answer is what counts.
    http::read(stream, buffer, a.res, ec);
    a.status = ec ? 0 : static_cast<int>(a.res.result_int());  // 0: no answer, the connection closed
    a.body = a.res.body();
    return a;
  }

  // Has no leading "?" or "&", so callers can place it anywhere in a query.
  std::string k() const { return "k=" + gateway->Key(); }
  size_t forwarded() { return cloud.world().received().size(); }

  standin::StandinCloud cloud;
  std::shared_ptr<FakeAccess> access = std::make_shared<FakeAccess>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<IntelGateway> gateway;
  uint16_t port = 0;
};

// An origin passes with https and a host that is the domain itself or ends in a dot plus the
// domain, ignoring letter case and port. The dot keeps notrivergame.net out, and matching at the
// end keeps out names that merely contain the domain. Keys must agree in full, so a prefix or an
// empty key fails.
TEST(IntelGatewayRules, OriginsAndKeys) {
  EXPECT_TRUE(originAllowed("https://rivergame.net", "rivergame.net"));
  EXPECT_TRUE(originAllowed("https://topwar.RiverGame.net:8443", "rivergame.net"));
  EXPECT_FALSE(originAllowed("http://topwar.rivergame.net", "rivergame.net"));
  EXPECT_FALSE(originAllowed("https://notrivergame.net", "rivergame.net"));
  EXPECT_FALSE(originAllowed("https://rivergame.net.evil.example", "rivergame.net"));
  EXPECT_FALSE(originAllowed("null", "rivergame.net"));
  EXPECT_TRUE(keysEqual("abc", "abc"));
  EXPECT_FALSE(keysEqual("abd", "abc"));
  EXPECT_FALSE(keysEqual("ab", "abc"));
  EXPECT_FALSE(keysEqual("", "abc"));
}

TEST_F(IntelGatewayTest, KeyIsFreshHexPerGateway) {
  // 32 hex digits are 128 bits.
  EXPECT_EQ(gateway->Key().size(), 32u);
  EXPECT_EQ(gateway->Key().find_first_not_of("0123456789abcdef"), std::string::npos);
  // This second gateway is never started, so the key exists from construction on.
  EXPECT_NE(IntelGateway(access).Key(), gateway->Key());
  EXPECT_TRUE(gateway->BaseURL().starts_with("http://127.0.0.1:"));
}

// Each unauthorised request shape, and that none of them reached the cloud service.
TEST_F(IntelGatewayTest, EveryUnauthorisedShapeIsRefused) {
  const std::string key = gateway->Key();
  std::string lastChanged = key;
  // Picks a digit that differs from the old one and is still hex, so the wrong key has the right
  // form and fails on its value alone.
  lastChanged.back() = lastChanged.back() == '0' ? '1' : '0';
  const std::string page = "https://topwar.rivergame.net";
  struct Case {
    const char* shape;
    http::verb method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string host;
    int status;
    std::string reply;
    bool chunked = false;
  };
  const Case cases[] = {
      {"no key", http::verb::get, "/api/mask-intel", {}, "", "", 403, "forbidden\n"},
      {"no key, from the game's page", http::verb::get, "/api/mask-intel", {{"Origin", page}}, "", "", 403, "forbidden\n"},
      {"wrong key (last character)", http::verb::get, "/api/mask-intel?k=" + lastChanged, {}, "", "", 403, "forbidden\n"},
      {"key one character short", http::verb::get, "/api/mask-intel?k=" + key.substr(1), {}, "", "", 403, "forbidden\n"},
      {"wrong key in the header", http::verb::get, "/api/mask-intel", {{"X-VN-Key", lastChanged}}, "", "", 403, "forbidden\n"},
      {"preflight with a wrong key", http::verb::options, "/api/mask-intel?k=x", {{"Origin", page}}, "", "", 403, "forbidden\n"},
      {"foreign Origin", http::verb::get, "/api/mask-intel?" + k(), {{"Origin", "https://evil.example"}}, "", "", 403,
       "forbidden origin\n"},
      {"plain-http Origin of the game's domain", http::verb::get, "/api/mask-intel?" + k(),
       {{"Origin", "http://topwar.rivergame.net"}}, "", "", 403, "forbidden origin\n"},
      {"look-alike Origin", http::verb::post, "/api/mask-intel/report?" + k(), {{"Origin", "https://xrivergame.net"}}, "{}",
       "", 403, "forbidden origin\n"},
      {"non-loopback Host (DNS rebinding)", http::verb::get, "/api/mask-intel?" + k(), {}, "", "evil.example:80", 403,
       "forbidden host\n"},
      {"wrong method on the snapshot", http::verb::put, "/api/mask-intel?" + k(), {}, "{}", "", 405, "method not allowed\n"},
      {"wrong method on the report", http::verb::get, "/api/mask-intel/report?" + k(), {}, "", "", 405,
       "method not allowed\n"},
      {"oversize report body", http::verb::post, "/api/mask-intel/report?" + k(), {}, std::string(kMaxReportBytes + 1, 'x'),
       "", 413, R"({"code":413,"message":"上报内容过大"})"},
      {"oversize report body sent in chunks (no length announced)", http::verb::post, "/api/mask-intel/report?" + k(), {},
       std::string(kMaxReportBytes + 1, 'x'), "", 413, R"({"code":413,"message":"上报内容过大"})", true},
      {"path outside the intel routes", http::verb::get, "/api/me?" + k(), {}, "", "", 404, "not found\n"},
      {"path outside the intel routes (accounts)", http::verb::get, "/api/accounts?userId=1&" + k(), {}, "", "", 404,
       "not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Answer a = send(c.method, c.target, c.headers, c.body, c.host, c.chunked);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.reply);
  }
  // Checked once after the loop, since a single forwarded request from any case would raise the
  // count.
  EXPECT_EQ(forwarded(), 0u);
}

TEST_F(IntelGatewayTest, AllowedPageGetsTheCloudsAnswerWithCors) {
  const std::string page = "https://topwar.rivergame.net";
  Answer pre = send(http::verb::options, "/api/mask-intel?" + k(), {{"Origin", page}});
  EXPECT_EQ(pre.status, 204);
  // The page's own origin is echoed, not a wildcard.
  EXPECT_EQ(pre.res["Access-Control-Allow-Origin"], page);
  EXPECT_EQ(pre.res["Access-Control-Allow-Methods"], "GET, POST, OPTIONS");
  EXPECT_EQ(pre.res["Access-Control-Allow-Private-Network"], "true");

  // The encoded "&" has to survive forwarding. Decoded on the way, the query would read
  // serverId=a&b and the cloud would see the server "a".
  Answer a = send(http::verb::get, "/api/mask-intel?serverId=a%26b&" + k(), {{"Origin", page}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.res[http::field::cache_control], "no-store");
  EXPECT_EQ(a.res["Access-Control-Allow-Origin"], page);
  EXPECT_EQ(nlohmann::json::parse(a.body)["serverId"], "a&b");
  auto got = cloud.world().receivedAt("/api/mask-intel");
  // One request arrived though two were sent: the gateway answers the preflight itself.
  ASSERT_EQ(got.size(), 1u);
  // The key is removed before forwarding and the remaining query is passed on in its original
  // encoding.
  EXPECT_EQ(got[0].target, "/api/mask-intel?serverId=a%26b");
  EXPECT_EQ(got[0].authorization, "Bearer tok-desktop");
  EXPECT_EQ(got[0].cookie, "");
  EXPECT_EQ(got[0].clientVersion, "");

  // Without Origin (not a page) the key alone decides, in the header as well.
  EXPECT_EQ(send(http::verb::get, "/api/mask-intel", {{"X-VN-Key", gateway->Key()}}).status, 200);
}

TEST_F(IntelGatewayTest, ReportsAreForwardedUpToOneMebibyteAndOnlyWhenSignedIn) {
  cloud.world().addUser("alice", "pw");
  // A real sign-in token of the stand-in, so that it accepts the report.
  auto login = cloud.world().answer({"POST", "/api/login", {}, R"({"username":"alice","password":"pw"})"});
  access->token = nlohmann::json::parse(login.body)["token"].get<std::string>();
  std::string body = R"({"serverId":"9","pad":")";
  // Fills the body to exactly the limit, the largest size accepted. The 2 leaves room for the
  // closing quote and brace: with a limit of 1048576, the 23 bytes of prefix, 1048551 of padding
  // and 2 at the end add up to it.
  body += std::string(kMaxReportBytes - body.size() - 2, 'p') + "\"}";
  ASSERT_EQ(body.size(), kMaxReportBytes);
  Answer a = send(http::verb::post, "/api/mask-intel/report?" + k(), {{"Content-Type", "application/json"}}, body);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(nlohmann::json::parse(a.body)["count"], 1);
  auto got = cloud.world().receivedAt("/api/mask-intel/report");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body.size(), 64u * 1024);  // recorded cut; the whole body arrived
  EXPECT_EQ(got[0].contentType, "application/json");

  // Without a token the gateway answers 401 itself, and the cloud's count below stays at 1.
  access->token = "";
  Answer out = send(http::verb::post, "/api/mask-intel/report?" + k(), {}, "{}");
  EXPECT_EQ(out.status, 401);
  EXPECT_EQ(nlohmann::json::parse(out.body)["message"], "登录状态已失效，请重新登录桌面端");
  EXPECT_EQ(cloud.world().receivedAt("/api/mask-intel/report").size(), 1u);
  // The cloud's own refusals pass through unchanged.
  access->token = "tok-unknown";
  Answer refused = send(http::verb::post, "/api/mask-intel/report?" + k(), {}, "{}");
  // The status matches the gateway's own refusal above; the message tells that this one came from
  // the cloud.
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(nlohmann::json::parse(refused.body)["message"], "未登录");
}

TEST_F(IntelGatewayTest, AHandlerThatThrowsEndsItsConnectionAndTheGatewayGoesOn) {
  {
    std::lock_guard lk(access->mu);
    access->tokenFaults = 1;
  }
  log::ScopedCapture log;
  Answer broken = send(http::verb::post, "/api/mask-intel/report?" + k(), {}, "{}");
  EXPECT_EQ(broken.status, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return log->contains("[程序] 情报网关连接 出错: token store broke"); }));
  Answer next = send(http::verb::get, "/api/mask-intel?" + k());
  EXPECT_EQ(next.status, 200) << next.body;
  EXPECT_EQ(cloud.world().receivedAt("/api/mask-intel").size(), 1u);
}

TEST_F(IntelGatewayTest, UnreachableOrInvalidCloudGivesJsonErrors) {
  access->server = "not an address";
  Answer invalid = send(http::verb::get, "/api/mask-intel?" + k());
  EXPECT_EQ(invalid.status, 502);
  EXPECT_EQ(nlohmann::json::parse(invalid.body)["message"], "转发地址无效");
  standin::StandinCloud gone;
  ASSERT_TRUE(gone.start());
  access->server = gone.origin();
  gone.stop();
  Answer down = send(http::verb::get, "/api/mask-intel?" + k());
  EXPECT_EQ(down.status, 502);
  EXPECT_EQ(nlohmann::json::parse(down.body)["message"], "连接服务器失败，请稍后重试");
}

TEST_F(IntelGatewayTest, ForwardingEndsAfterTwelveSecondsOfTheClock) {
  // The cloud's delay of two minutes is far longer than the limit, so the answer can't come from
  // the cloud first.
  cloud.world().addFault(CloudFault::on("/api/mask-intel", CloudFault::Kind::slow, 1, std::chrono::minutes(2)));
  auto pending = std::async(std::launch::async, [&] { return send(http::verb::get, "/api/mask-intel?" + k()); });
  // The timer must exist before the clock moves. A deadline set after the advance would count from
  // the later time and never be reached.
  ASSERT_TRUE(clock->waitForTimers(1));
  // A used-up fault shows that the request has reached the cloud, so the limit ends a forward
  // under way and not an attempt to connect.
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }));
  clock->advance(std::chrono::seconds(12));
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Answer a = pending.get();
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(nlohmann::json::parse(a.body)["message"], "连接服务器失败，请稍后重试");
}

TEST_F(IntelGatewayTest, StopDoesNotWaitForAForwardUnderWay) {
  cloud.world().addFault(CloudFault::on("/api/mask-intel", CloudFault::Kind::slow, 1, std::chrono::minutes(5)));
  auto pending = std::async(std::launch::async, [&] { return send(http::verb::get, "/api/mask-intel?" + k()); });
  // Stopping earlier could catch the request before it was forwarded. The clock isn't advanced
  // here, so the twelve-second limit can't be what ends it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return cloud.world().faultsLeft() == 0; }));
  const auto before = std::chrono::steady_clock::now();
  gateway->Stop();
  // The bound is generous for slow machines yet well below the fault's five minutes, so waiting
  // for the cloud would fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The caller gets no answer, just a closed connection.
  EXPECT_EQ(pending.get().status, 0);
}

TEST_F(IntelGatewayTest, StopClosesTheServer) {
  gateway->Stop();
  // A repeated stop must do no harm.
  gateway->Stop();
  EXPECT_EQ(gateway->BaseURL(), "");
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  beast::error_code ec;
  // Uses the port stored in SetUp and the overload that reports through ec, because failing to
  // connect is the expected result.
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace vn::intel
