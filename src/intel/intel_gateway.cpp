#include "intel/intel_gateway.h"

#include <utility>  // before asio: its coroutine support uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <array>
#include <limits>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/last_catch.h"
#include "base/log.h"
#include "base/random.h"
#include "base/strings.h"
#include "cloud/http_call.h"
#include "cloud/url.h"
#include "intel/connection_book.h"
#include "intel/descriptor_room.h"
#include "intel/pacing.h"
#include "platform/thread_name.h"

namespace vn::intel {
namespace {

// The end of a coroutine: what it threw (asio::detached would drop it unseen) is logged, and
// only that coroutine has ended.
auto logIfThrown(std::string_view what) {
  return [what](std::exception_ptr thrown) {
    if (thrown) guarded(what, [&] { std::rethrow_exception(thrown); });
  };
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Response = http::response<http::string_body>;
using Header = http::request_header<>;

constexpr const char* kSnapshotPath = "/api/mask-intel";
constexpr const char* kReportPath = "/api/mask-intel/report";

std::string str(beast::string_view s) { return {s.data(), s.size()}; }


// Host names that mean this machine: a page of another site whose name was made to resolve to
// 127.0.0.1 sends its own name and is refused.
bool loopbackHost(std::string_view host) {
  std::string h = toLowerAscii(host);
  if (h.starts_with("[")) h = h.substr(0, h.find(']') + 1);
  else if (auto colon = h.rfind(':'); colon != std::string::npos) h.resize(colon);
  return h == "127.0.0.1" || h == "localhost" || h == "[::1]";
}

Response reply(unsigned version, http::status status, std::string_view type, std::string body) {
  Response res{status, version};
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.body() = std::move(body);
  return res;
}

Response textReply(unsigned version, http::status status, std::string_view text) {
  return reply(version, status, "text/plain; charset=utf-8", std::string(text) + "\n");
}

Response jsonError(unsigned version, int code, std::string_view message) {
  nlohmann::json body{{"code", code}, {"message", message}};
  return reply(version, static_cast<http::status>(code), "application/json; charset=utf-8", body.dump());
}

bool outOfDescriptors(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

bool originAllowed(std::string_view origin, std::string_view domain) {
  auto parts = cloud::parseUrl(origin);
  if (!parts || parts->scheme != "https" || domain.empty()) return false;
  const std::string d = toLowerAscii(domain);
  return parts->hostname == d || endsWith(parts->hostname, "." + d);
}

bool keysEqual(std::string_view presented, std::string_view key) {
  if (presented.size() != key.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(presented[i] ^ key[i]);
  return diff == 0;
}

struct IntelGateway::Server {
  Server(std::shared_ptr<cloud::CloudAccess> c, Options o, std::string k)
      : cloud(std::move(c)),
        options(std::move(o)),
        key(std::move(k)),
        book({.total = options.maxConnections, .idlePerPeer = options.maxIdlePerPeer}),
        room(options.descriptorReserve) {}

  const std::shared_ptr<cloud::CloudAccess> cloud;
  const Options options;
  const std::string key;
  // Before the loop: dropping the loop ends the connections' coroutines, which leave the book.
  ConnectionBook book;
  DescriptorRoom room;
  OccasionalLine acceptFailed, peerCrowded, houseFull, descriptorsShort;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::thread_pool forwarders{4};
  std::thread thread;
  std::string base;
  std::atomic<bool> stopping{false};  // ends forwards under way, so closing never waits for them

  // The CORS headers of an allowed origin (none for a request without Origin).
  struct Access {
    bool allowed = false;
    std::optional<Response> refusal;
    std::vector<std::pair<http::field, std::string>> cors;
  };

  Access check(const Header& h) const {
    Access a;
    const std::string origin = str(h[http::field::origin]);
    const bool hasOrigin = h.find(http::field::origin) != h.end();
    if (hasOrigin && !originAllowed(origin, options.allowedDomain)) {
      a.refusal = textReply(h.version(), http::status::forbidden, "forbidden origin");
      return a;
    }
    if (hasOrigin) {
      a.cors.emplace_back(http::field::access_control_allow_origin, origin);
      a.cors.emplace_back(http::field::vary, "Origin");
    }
    a.cors.emplace_back(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    a.cors.emplace_back(http::field::access_control_allow_headers, "Content-Type");
    a.cors.emplace_back(http::field::access_control_max_age, "600");
    std::string presented = cloud::queryValue(str(h.target()), "k");
    if (presented.empty()) presented = str(h["X-VN-Key"]);
    if (!keysEqual(presented, key)) {
      a.refusal = withCors(textReply(h.version(), http::status::forbidden, "forbidden"), a.cors);
      return a;
    }
    a.allowed = true;
    return a;
  }

  static Response withCors(Response res, const std::vector<std::pair<http::field, std::string>>& cors) {
    for (const auto& [f, v] : cors) res.set(f, v);
    if (!cors.empty()) res.set("Access-Control-Allow-Private-Network", "true");
    return res;
  }

  // The exchange with the cloud service, on a thread of the forwarders' pool.
  Response forward(unsigned version, const std::string& method, const std::string& path, std::optional<std::string> body) {
    std::string server = cloud->ServerURL();
    while (server.ends_with('/')) server.pop_back();
    const std::string target = server + path;
    if (!cloud::parseUrl(target)) return jsonError(version, 502, "转发地址无效");
    cloud::HttpCall call;
    call.method = method;
    call.url = target;
    call.timeout = options.forwardLimit;
    call.maxBody = kMaxForwardReplyBytes;
    call.headers.push_back("Accept: application/json");
    if (body) call.headers.push_back("Content-Type: application/json");
    if (std::string token = cloud->Token(); !token.empty()) call.headers.push_back("Authorization: Bearer " + token);
    call.body = std::move(body);
    // The limit runs on the program's clock, so that tests can step past it.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    Timer limit = options.clock->after(options.forwardLimit, [expired] { *expired = true; });
    call.cancelled = [this, expired] { return expired->load() || stopping.load(); };
    auto answer = cloud::perform(call);
    limit.cancel();
    if (!answer) {
      logf("[情报网关] 请求服务器失败: {}", answer.error());
      return jsonError(version, 502, "连接服务器失败，请稍后重试");
    }
    Response res = reply(version, static_cast<http::status>(answer->status),
                         answer->contentType.empty() ? "application/json; charset=utf-8" : answer->contentType,
                         std::move(answer->body));
    res.set(http::field::cache_control, "no-store");
    return res;
  }

  struct ForwardJob {
    unsigned version = 11;
    std::string method, path;
    std::optional<std::string> body;
  };

  // Runs forward() on the pool and resumes the caller on the loop. Deliberately not a
  // coroutine itself: the job travels in one shared object instead of coroutine parameters.
  auto forwardOffLoop(asio::any_io_executor loop, std::shared_ptr<ForwardJob> job) {
    return asio::async_initiate<decltype(use_awaitable), void(Response)>(
        [this, loop, job](auto handler) {
          asio::post(forwarders, [this, loop, job, handler = std::move(handler)]() mutable {
            Response res = forward(job->version, job->method, job->path, std::move(job->body));
            asio::post(loop, [handler = std::move(handler), res = std::move(res)]() mutable { handler(std::move(res)); });
          });
        },
        use_awaitable);
  }

  awaitable<void> acceptLoop() {
    RetryDelay retry(options.acceptRetryFirst, options.acceptRetryMost);
    asio::steady_timer pause(io);
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        // Out of descriptors while idle connections are held: one of them makes room for the
        // caller waiting now.
        if (outOfDescriptors(ec) && book.letGoOldestIdle()) continue;
        // Retrying at once would fail again at once, as long as the cause lasts.
        const auto delay = retry.next();
        if (auto times = acceptFailed.due()) {
          logf("[情报网关] ⚠️ 接受连接失败: {}，{} 毫秒后重试（{} 次）", ec.message(), delay.count(), *times);
        }
        pause.expires_after(delay);
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
        continue;
      }
      retry.reset();
      take(std::move(socket));
    }
  }

  // Admits an accepted connection, letting go of idle ones to stay within the limits, or
  // closes it at once.
  void take(tcp::socket socket) {
    beast::error_code ec;
    const std::string peer = socket.remote_endpoint(ec).address().to_string();
    if (ec) return;
    if (!room.enough(book.size() + 1)) {
      const bool madeRoom = book.letGoOldestIdle();
      if (auto times = descriptorsShort.due()) {
        logf("[情报网关] ⚠️ 可用文件描述符不足（为程序保留 {} 个），{}（{} 次）", room.reserve(),
             madeRoom ? "关闭最早的空闲连接" : "拒绝新连接", *times);
      }
      if (!madeRoom) return;
    }
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    auto admission = book.admit(peer, [weak = std::weak_ptr(stream)] {
      if (auto s = weak.lock()) s->close();
    });
    if (admission.peerCrowded) {
      if (auto times = peerCrowded.due()) {
        logf("[情报网关] ⚠️ {} 的空闲连接已达 {} 个，关闭最早的（{} 次）", peer, options.maxIdlePerPeer, *times);
      }
    }
    if (admission.houseFull || !admission.id) {
      if (auto times = houseFull.due()) {
        logf("[情报网关] ⚠️ 连接数已达上限 {} 个，{}（{} 次）", options.maxConnections,
             admission.id ? "关闭最早的空闲连接" : "都在处理中，拒绝新连接", *times);
      }
    }
    if (!admission.id) return;
    asio::co_spawn(io, serve(std::move(stream), *admission.id), logIfThrown("情报网关连接"));
  }

  awaitable<void> serve(std::shared_ptr<beast::tcp_stream> held, ConnectionBook::Id id) {
    struct Leave {
      ConnectionBook& book;
      ConnectionBook::Id id;
      ~Leave() { book.leave(id); }
    } leave{book, id};
    beast::tcp_stream& stream = *held;
    beast::flat_buffer buffer;
    for (;;) {
      book.idle(id);
      http::request_parser<http::string_body> parser;
      // The body's limit applies when the body is read, so that an announced oversize body is
      // answered (413) after the access check instead of failing the header read.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      beast::error_code ec;
      stream.expires_after(options.headerLimit);
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      if (ec) break;
      book.busy(id);
      bool keepAlive = parser.get().keep_alive();
      bool proven = false;
      Response res = co_await answer(stream, buffer, parser, keepAlive, proven);
      if (proven) book.proven(id);
      res.keep_alive(keepAlive);
      res.prepare_payload();
      stream.expires_after(std::chrono::seconds(30));
      co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
      if (ec || !keepAlive) break;
    }
    // Closing with unread request bytes would reset the connection and lose the reply just
    // written (a refused oversize report): stop sending, then read and drop what is left.
    book.idle(id);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> sink;
    stream.expires_after(std::chrono::seconds(2));
    for (size_t drained = 0; drained < 8 * kMaxReportBytes;) {
      beast::error_code ec;
      drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
      if (ec) break;
    }
    stream.socket().close(ignored);
  }

  // Reads what is left of the request (its body) and answers it. keepAlive is cleared when
  // the connection must close afterwards (a body left unread); proven is set when the caller
  // passed the access check.
  awaitable<Response> answer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                             http::request_parser<http::string_body>& parser, bool& keepAlive, bool& proven) {
    const Header& h = parser.get().base();
    const unsigned version = h.version();
    if (!loopbackHost(str(h[http::field::host]))) co_return textReply(version, http::status::forbidden, "forbidden host");
    const std::string target = str(h.target());
    const std::string path = target.substr(0, target.find('?'));
    const bool snapshot = path == kSnapshotPath, report = path == kReportPath;
    if (!snapshot && !report) co_return textReply(version, http::status::not_found, "not found");
    const http::verb allowed = snapshot ? http::verb::get : http::verb::post;
    if (h.method() == http::verb::options) {
      Access a = check(h);
      if (!a.allowed) co_return *a.refusal;
      proven = true;
      co_return withCors(Response{http::status::no_content, version}, a.cors);
    }
    if (h.method() != allowed) {
      keepAlive = false;
      co_return textReply(version, http::status::method_not_allowed, "method not allowed");
    }
    Access a = check(h);
    if (!a.allowed) {
      keepAlive = false;
      co_return *a.refusal;
    }
    proven = true;
    if (report && cloud->Token().empty()) {
      keepAlive = false;
      co_return withCors(jsonError(version, 401, "登录状态已失效，请重新登录桌面端"), a.cors);
    }
    beast::error_code ec;
    if (auto announced = parser.content_length(); announced && *announced > kMaxReportBytes) {
      keepAlive = false;
      co_return withCors(jsonError(version, 413, "上报内容过大"), a.cors);
    }
    parser.body_limit(kMaxReportBytes);
    if (!parser.is_done()) {
      stream.expires_after(std::chrono::seconds(30));
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    }
    if (ec == http::error::body_limit || parser.get().body().size() > kMaxReportBytes) {
      keepAlive = false;
      co_return withCors(jsonError(version, 413, "上报内容过大"), a.cors);
    }
    if (ec) {
      keepAlive = false;
      co_return withCors(jsonError(version, 400, "读取请求失败"), a.cors);
    }
    auto job = std::make_shared<ForwardJob>();
    job->version = version;
    job->method = snapshot ? "GET" : "POST";
    job->path = snapshot ? kSnapshotPath : kReportPath;
    if (snapshot) {
      if (std::string server = cloud::queryValue(target, "serverId"); !server.empty()) {
        job->path += "?serverId=" + cloud::escapeComponent(server);
      }
    } else {
      job->body = std::move(parser.get().body());
    }
    auto loop = co_await asio::this_coro::executor;
    Response forwarded = co_await forwardOffLoop(loop, job);
    co_return withCors(std::move(forwarded), a.cors);
  }
};

IntelGateway::IntelGateway(std::shared_ptr<cloud::CloudAccess> cloud, Options options)
    : key_(hexEncode(randomBytes(16))), server_(std::make_unique<Server>(std::move(cloud), std::move(options), key_)) {}

IntelGateway::~IntelGateway() { Stop(); }

Result<void> IntelGateway::Start() {
  if (!server_) return fail("情报网关已关闭");
  if (server_->thread.joinable()) return {};
  try {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    server_->acceptor.open(endpoint.protocol());
    server_->acceptor.bind(endpoint);
    server_->acceptor.listen();
  } catch (const std::exception& e) {
    logf("[情报网关] ⚠️ 启动失败（dizi情报将不可用）: {}", e.what());
    return fail(Error(e.what()));
  }
  server_->base = fmt::format("http://127.0.0.1:{}", server_->acceptor.local_endpoint().port());
  asio::co_spawn(server_->io, server_->acceptLoop(), logIfThrown("情报网关接受连接"));
  server_->thread = std::thread([s = server_.get()] {
    platform::nameThisThread("intel-gateway");
    // A connection's handler that throws ends only that connection: run() may be called again
    // after an exception has left it, and the listening socket is still open.
    while (!guarded("情报网关", [s] { s->io.run(); })) {
      if (s->stopping) break;
    }
  });
  logf("[情报网关] 已启动 {}", server_->base);
  return {};
}

void IntelGateway::Stop() {
  if (!server_ || !server_->thread.joinable()) return;
  server_->stopping = true;
  server_->io.stop();
  server_->thread.join();
  server_->forwarders.join();
  // Dropping the server drops the connections' coroutines with their sockets, so callers
  // still waiting see the connection close.
  server_.reset();
}

std::string IntelGateway::BaseURL() const { return server_ && server_->thread.joinable() ? server_->base : ""; }

}  // namespace vn::intel
