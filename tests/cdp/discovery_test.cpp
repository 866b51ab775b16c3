#include "cdp/discovery.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "support/loopback/http_stub.h"

namespace vn::cdp {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpStub;

// A loopback port on which nothing listens (bound, then released).
int closedPort() {
  boost::asio::io_context io;
  // Port 0 makes the system pick a free port. The acceptor is destroyed on return, which closes
  // the socket after its number has been read.
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

TEST(WaitForPort, ReturnsOnceTheVersionEndpointAnswers200) {
  // The port answers 404 twice (a browser still starting up), then 200.
  HttpStub stub([](const std::string&, int index) { return HttpStub::Answer{index < 2 ? 404 : 200, "{}"}; });
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForPort(stub.port(), 10s));
  // Well under the 10 s limit, so the return came from the 200 and not from the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Requests 0 and 1 got 404 and request 2 got 200, which makes three probes and none after the
  // success.
  EXPECT_EQ(stub.targets(), std::vector<std::string>(3, "/json/version"));
}

TEST(WaitForPort, KeepsPollingUntilTheDeadline) {
  HttpStub stub([](const std::string&, int) { return HttpStub::Answer{404, "not found"}; });
  struct Case {
    const char* name;
    int port;
  };
  // Both ways of not being ready must end alike: a server that answers with the wrong status, and
  // a connection that is refused at once.
  for (const Case& c : {Case{"answers 404", stub.port()}, Case{"nobody listens", closedPort()}}) {
    SCOPED_TRACE(c.name);
    const auto timeout = 2000ms;
    auto start = std::chrono::steady_clock::now();
    auto r = WaitForPort(c.port, timeout);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "等待 Chrome 端口 " + std::to_string(c.port) + " 超时");
    // A refused connection fails immediately, so this catches a wait that gives up at the first
    // failure instead of using its whole time.
    EXPECT_GE(elapsed, timeout);
  }
  // One probe, then one every 300 ms until the time ran out: more than one however slowly a
  // loaded machine answers each.
  EXPECT_GE(stub.targets().size(), 2u);
}

TEST(ListPages, DecodesTheTargetListWhateverTheStatus) {
  const std::string body = R"([
    {"description":"","id":"AB12","title":"Top War","type":"page","url":"https://example.test/webgame/index.html",
     "webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/AB12","devtoolsFrontendUrl":"/devtools/inspector.html"},
    {"id":"W1","type":"service_worker","url":"https://example.test/sw.js"}
  ])";
  for (int status : {200, 404}) {
    HttpStub stub([&](const std::string&, int) { return HttpStub::Answer{status, body}; });
    auto pages = ListPages(stub.port());
    ASSERT_TRUE(pages) << pages.error().message();
    ASSERT_EQ(pages->size(), 2u);
    const PageInfo& p = (*pages)[0];
    EXPECT_EQ(p.ID, "AB12");
    EXPECT_EQ(p.Type, "page");
    EXPECT_EQ(p.URL, "https://example.test/webgame/index.html");
    EXPECT_EQ(p.Title, "Top War");
    EXPECT_EQ(p.WebSocketDebuggerURL, "ws://127.0.0.1:9222/devtools/page/AB12");
    EXPECT_EQ((*pages)[1].Type, "service_worker");
    // The service worker entry has no webSocketDebuggerUrl; a missing member reads as an empty
    // string and does not fail the list.
    EXPECT_EQ((*pages)[1].WebSocketDebuggerURL, "");
    EXPECT_EQ(stub.targets(), std::vector<std::string>{"/json/list"});
  }
}

TEST(ListPages, Failures) {
  for (std::string body : {"<html>oops</html>", R"({"id":"x"})", R"([{"id":5}])", ""}) {
    HttpStub stub([&](const std::string&, int) { return HttpStub::Answer{200, body}; });
    auto pages = ListPages(stub.port());
    ASSERT_FALSE(pages) << body;
    // A body that does not decode is reported as such, in words, not as a failed query.
    EXPECT_TRUE(pages.error().message().starts_with("页面列表")) << pages.error().message();
    EXPECT_EQ(pages.error().message().find("json.exception"), std::string::npos) << pages.error().message();
  }
  auto unreachable = ListPages(closedPort());
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message().starts_with("查询页面列表失败: ")) << unreachable.error().message();
}

}  // namespace
}  // namespace vn::cdp
