#include "support/standin_game/server.h"

#include <utility>  // before asio: its coroutine support uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <deque>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/base64.h"
#include "cloud/url.h"
#include "support/loopback/listening.h"
#include "support/standin_game/commands.h"
#include "support/standin_game/game_world.h"
#include "support/standin_game/page_files.h"
#include "support/standin_game/token.h"

namespace vn::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using nlohmann::json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response makeResponse(const Request& req, http::status status, std::string_view type, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.set(http::field::cache_control, "no-store");
  // Repeats the client's wish; serveConnection reads it back from the response to decide whether
  // to wait for another request.
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is in place.
  res.prepare_payload();
  return res;
}

Response jsonResponse(const Request& req, const json& body, http::status status = http::status::ok) {
  return makeResponse(req, status, "application/json; charset=utf-8", body.dump());
}

Response badRequest(const Request& req, std::string_view why) {
  return jsonResponse(req, {{"ok", false}, {"err", why}}, http::status::bad_request);
}

// The view borrows the request's memory and is valid only as long as the request.
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Path and one query parameter of a request target.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string queryParam(std::string_view target, std::string_view key) { return cloud::queryValue(target, key); }

// A missing key and a value of another type both give "", so callers that must tell absent from
// present ask contains() first.
std::string jsonString(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

class WsSession;

struct GameServer {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::string host;
  uint16_t port = 0;
  std::unique_ptr<GameWorld> world;
  std::set<std::shared_ptr<WsSession>> sessions;
  int32_t pushSeq = 900000;
  // Until then every game page request is answered 503, as a web server that is down.
  std::chrono::steady_clock::time_point pagesFailUntil{};

  std::string origin() const { return fmt::format("http://{}:{}", host, port); }

  awaitable<void> serveConnection(tcp::socket socket);
  Response route(const Request& req);
  Response control(const Request& req);
  Response webgame(const Request& req, std::string_view path);
  Response outage(const Request& req, std::string_view op, const json& body);
  std::vector<std::shared_ptr<WsSession>> loggedIn(const std::string& uid) const;
  json pushFrame(const json& request);
};

// One page's game connection. Everything runs on the server's I/O thread; writes go through
// an outbox drained by one writer so that pushes from the control API never interleave.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(GameServer& game, beast::tcp_stream stream)
      : game_(game), ws_(std::move(stream)), wake_(ws_.get_executor()), traffic_(ws_.get_executor()) {}

  const std::string& uid() const { return uid_; }
  bool loggedIn() const { return loggedIn_; }

  // Covers the connection from handshake to end. The local self keeps the session alive after it
  // has left the sessions set.
  awaitable<void> run(Request req) {
    auto self = shared_from_this();
    game_.sessions.insert(self);
    try {
      ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      ws_.binary(true);
      co_await ws_.async_accept(req, use_awaitable);
      // Started after the handshake, because no frame may be written before it completes.
      asio::co_spawn(ws_.get_executor(), writeLoop(self), asio::detached);
      co_await readLoop();
    } catch (const std::exception&) {
    }
    // readLoop has no normal exit: a closed or failed connection reaches this point as an
    // exception. shutdown() then wakes the writer and the traffic loop, so they see closed_ and
    // let go of their references.
    shutdown();
    game_.sessions.erase(self);
  }

  // Only queues the encoded frame and returns. Cancelling the timer wakes an idle writer; a writer
  // busy with another frame finds this one on its next pass.
  void send(int32_t cmd, int32_t seq, std::string body) {
    if (closed_) return;
    outbox_.push_back(encodeFrame({cmd, seq, std::move(body)}));
    wake_.cancel();
  }

  // A close handshake, or (abrupt) a reset as when the server's process dies.
  void drop(bool abrupt) {
    if (closed_) return;
    if (abrupt) {
      beast::error_code ec;
      // Linger with zero seconds makes close() send a reset, so it has to be set before shutdown()
      // closes the socket. Frames still in the outbox are lost.
      beast::get_lowest_layer(ws_).socket().set_option(tcp::socket::linger(true, 0), ec);
      shutdown();
      return;
    }
    // The writer looks at this flag once the outbox is empty, so frames queued earlier still go
    // out before the close frame.
    closeAfterOutbox_ = true;
    wake_.cancel();
  }

 private:
  awaitable<void> readLoop() {
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws_.async_read(buffer, use_awaitable);
      std::string message = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      // Text messages are dropped without an answer, as are binary ones that do not decode; the
      // connection stays open.
      if (!ws_.got_binary()) continue;
      if (auto frame = decodeFrame(message)) onFrame(*frame);
    }
  }

  // Spawned detached, so the self parameter is what keeps the session alive while the coroutine is
  // suspended.
  awaitable<void> writeLoop(std::shared_ptr<WsSession> self) {
    try {
      while (!closed_) {
        if (outbox_.empty()) {
          if (closeAfterOutbox_) {
            co_await ws_.async_close(websocket::close_code::going_away, use_awaitable);
            break;
          }
          // Sleeps until cancelled. There is no suspension between the empty check and the wait,
          // so on the one thread send() cannot slip in between and have its wake-up lost.
          wake_.expires_at(asio::steady_timer::time_point::max());
          beast::error_code ec;
          // Cancelling completes the wait with an error; it is caught in ec and ignored, and the
          // loop looks at the state again.
          co_await wake_.async_wait(asio::redirect_error(use_awaitable, ec));
          continue;
        }
        // async_write does not copy its bytes, so the frame moves into a local that outlives the
        // suspension.
        std::string next = std::move(outbox_.front());
        outbox_.pop_front();
        co_await ws_.async_write(asio::buffer(next), use_awaitable);
      }
    } catch (const std::exception&) {
      // Closing the socket also makes the pending read fail, which ends run().
      shutdown();
    }
  }

  // Ordinary traffic after login: territory pushes at the player's rate, unless silenced.
  awaitable<void> trafficLoop(std::shared_ptr<WsSession> self) {
    int64_t n = 0;
    while (!closed_) {
      const auto& setup = game_.world->setupOf(uid_);
      // With traffic switched off the loop still wakes once a second, so a frameIntervalMs set
      // later takes effect without a new login.
      const int64_t interval = setup.frameIntervalMs > 0 ? setup.frameIntervalMs : 1000;
      traffic_.expires_after(std::chrono::milliseconds(interval));
      beast::error_code ec;
      co_await traffic_.async_wait(asio::redirect_error(use_awaitable, ec));
      // Looked up again because the setup may have changed during the wait, and reset() may have
      // destroyed the entry the earlier reference pointed to.
      const auto& now = game_.world->setupOf(uid_);
      // Continues instead of returning because silence can be lifted again; a closed session
      // leaves through the loop condition.
      if (closed_ || now.silent || now.frameIntervalMs <= 0) continue;
      send(cmd::kPushTerritoryInfo, ++pushSeq_, jsonBody({{"n", ++n}, {"t", unixMillisNow()}}));
    }
  }

  awaitable<void> playerInfoLater(std::shared_ptr<WsSession> self, int64_t delayMs) {
    // This timer is local and shutdown() does not cancel it, so a closed session lives on until
    // the delay has passed and the check below ends it.
    asio::steady_timer timer(ws_.get_executor(), std::chrono::milliseconds(delayMs));
    beast::error_code ec;
    co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
    // Read after the delay, so a name or avatar changed meanwhile counts, although the delay
    // itself was fixed at login. A player who is silent at this moment gets no info later either.
    const auto& setup = game_.world->setupOf(uid_);
    if (closed_ || setup.silent) co_return;
    std::string avatar = setup.avatar;
    if (avatar == "headpic") avatar = "hero_icon308_global";
    else if (avatar == "url") avatar = fmt::format("{}/webgame/avatar/{}.png", game_.origin(), uid_);
    else if (avatar == "none") avatar = "";
    const std::string name = setup.nameless ? "" : game_.world->displayName(uid_);
    send(cmd::kPlayerInfo, ++pushSeq_,
         jsonBody({{"uid", uid_}, {"username", name}, {"nickname", name}, {"avatarurl", avatar}, {"level", 23}}));
  }

  void onFrame(const GameFrame& frame) {
    const json body = jsonPayload(frame).value_or(json::object());
    if (frame.cmd == cmd::kLogin) return onLogin(frame, body);
    game_.world->recordFrame(uid_, frame);
    switch (frame.cmd) {
      case cmd::kAck:
        if (!loggedIn_ || game_.world->setupOf(uid_).silent) return;
        return send(cmd::kAck, frame.seq, jsonBody({{"t", unixMillisNow()}}));
      case cmd::kMapWindow: {
        if (!loggedIn_ || game_.world->setupOf(uid_).silent) return;
        const int64_t k = body.value("k", int64_t{0}), x = body.value("x", int64_t{0}), y = body.value("y", int64_t{0});
        if (game_.world->setupOf(uid_).mapBroken) {
          return send(cmd::kMapWindow, frame.seq,
                      jsonBody({{"ok", false}, {"k", k}, {"x", x}, {"y", y}, {"err", "地图服务繁忙"}}));
        }
        return send(cmd::kMapWindow, frame.seq, jsonBody(mapWindowAnswer(k, x, y)));
      }
      default: return;
    }
  }

  void onLogin(const GameFrame& frame, const json& params) {
    const LoginDecision d = game_.world->login(params);
    // The first successful login fixes the connection's uid. A later one with another player's
    // token is answered and logged under that uid, but pushes still find the connection by the
    // first.
    if (!loggedIn_) uid_ = d.uid;
    game_.world->recordFrame(d.uid, frame);
    if (d.format == BodyFormat::json) {
      json answer = {{"s", d.status}, {"uid", d.uid}, {"serverTime", unixMillisNow()}};
      // Only the JSON answer has room for the renewed token; the protobuf forms carry the status
      // alone.
      if (!d.renewedToken.empty()) answer["serverInfoToken"] = d.renewedToken;
      send(cmd::kLogin, frame.seq, jsonBody(answer));
    } else {
      send(cmd::kLogin, frame.seq, protobufStatusBody(d.format, d.status));
    }
    // The answer is queued by now in each case. A refused login leaves the connection open for
    // another try, and a repeated one stops here so that the two coroutines below are not started
    // twice.
    if (d.status != 0 || loggedIn_) return;
    loggedIn_ = true;
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), trafficLoop(self), asio::detached);
    // The login answer is already in the outbox, so it precedes the player info even when
    // infoDelayMs is 0.
    asio::co_spawn(ws_.get_executor(), playerInfoLater(self, game_.world->setupOf(uid_).infoDelayMs), asio::detached);
  }

  // Reached from run(), drop() and a failed write, so repeated calls do nothing. closed_ is set
  // before the timers are cancelled, because the coroutines they wake decide by it whether to
  // stop.
  void shutdown() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    wake_.cancel();
    traffic_.cancel();
  }

  GameServer& game_;
  // Has to stay ahead of the timers: members are initialised in declaration order, and the timers
  // take their executor from it.
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer wake_;
  asio::steady_timer traffic_;
  std::deque<std::string> outbox_;
  bool closed_ = false;
  bool closeAfterOutbox_ = false;
  bool loggedIn_ = false;
  std::string uid_;
  int32_t pushSeq_ = 1000;
};

awaitable<void> GameServer::serveConnection(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Outlives the single request because a read may take in the start of the next one, which has to
  // be there for the next pass.
  beast::flat_buffer buffer;
  try {
    for (;;) {
      Request req;
      // Restarted for each request, so the 60 seconds cover waiting for it, reading it and writing
      // its answer; an idle kept-alive connection is closed after that time.
      stream.expires_after(std::chrono::seconds(60));
      co_await http::async_read(stream, buffer, req, use_awaitable);
      if (websocket::is_upgrade(req)) {
        if (!pathOf(sv(req.target())).starts_with("/ws/")) co_return;
        // The WebSocket stream brings its own timeouts, set in run(). The HTTP deadline would
        // otherwise still apply and cut the game connection.
        stream.expires_never();
        auto session = std::make_shared<WsSession>(*this, std::move(stream));
        co_await session->run(std::move(req));
        co_return;
      }
      Response res;
      // An exception while handling becomes a 500 answer and the connection carries on; the outer
      // try takes the read and write errors, after which no answer is possible.
      try {
        res = route(req);
      } catch (const std::exception& e) {
        res = jsonResponse(req, {{"ok", false}, {"err", e.what()}}, http::status::internal_server_error);
      }
      const bool keepAlive = res.keep_alive();
      co_await http::async_write(stream, res, use_awaitable);
      if (!keepAlive) break;
    }
  } catch (const std::exception&) {
    co_return;
  }
  beast::error_code ec;
  // Ends the sending side first, so the client sees a proper end of stream after the last answer.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

Response GameServer::route(const Request& req) {
  const std::string_view path = pathOf(sv(req.target()));
  if (path.starts_with("/control/")) return control(req);
  if (path.starts_with("/webgame/")) {
    if (std::chrono::steady_clock::now() < pagesFailUntil)
      return makeResponse(req, http::status::service_unavailable, "text/plain", "service unavailable");
    return webgame(req, path);
  }
  if (path == "/") {
    return makeResponse(req, http::status::ok, "text/plain; charset=utf-8",
                        fmt::format("stand-in game\nentry page: {}/webgame/index.html?appkey=&pf=webgame&pfid=webgame\n"
                                    "control API: {}/control/...\n",
                                    origin(), origin()));
  }
  return makeResponse(req, http::status::not_found, "text/plain", "not found");
}

Response GameServer::webgame(const Request& req, std::string_view path) {
  const std::string_view name = path.substr(std::string_view("/webgame/").size());
  // Matches on the ending alone, so an avatar address made for some uid works without a file of
  // that name.
  if (path.ends_with(".png")) return makeResponse(req, http::status::ok, "image/png", std::string(picturePng()));
  if (name == "api/login" || name == "api/serverlist") {
    auto body = json::parse(req.body(), nullptr, false);
    // Status 400 is for requests that are not a POST with a JSON object. A login or server list
    // the world refuses still answers 200, with ok false in the body.
    if (req.method() != http::verb::post || !body.is_object()) return badRequest(req, "需要 JSON 对象");
    return jsonResponse(req, name == "api/login" ? world->operatorLogin(body) : world->serverList(body));
  }
  PageFile file = pageFile(name);
  if (file.contentType.empty()) return makeResponse(req, http::status::not_found, "text/plain", "not found");
  return makeResponse(req, http::status::ok, file.contentType, std::string(file.body));
}

// One uid may have several connections. The returned list holds its own references, so it stays
// valid when sessions leave the set.
std::vector<std::shared_ptr<WsSession>> GameServer::loggedIn(const std::string& uid) const {
  std::vector<std::shared_ptr<WsSession>> out;
  for (const auto& s : sessions)
    if (s->loggedIn() && s->uid() == uid) out.push_back(s);
  return out;
}

json GameServer::pushFrame(const json& request) {
  const std::string uid = jsonString(request, "uid");
  const auto cmdIt = request.find("cmd");
  if (uid.empty() || cmdIt == request.end() || !cmdIt->is_number_integer()) return {{"ok", false}, {"err", "需要 uid 和 cmd"}};
  const int32_t command = cmdIt->get<int32_t>();
  // One number serves all of the uid's connections. A seq that is present but not a number throws,
  // which serveConnection answers with 500.
  const int32_t seq = request.contains("seq") ? request["seq"].get<int32_t>() : ++pushSeq;
  // An absent format means JSON, while one that is present but not a string reads as empty and is
  // refused as unknown below.
  const std::string format = request.contains("format") ? jsonString(request, "format") : "json";
  std::string body;
  if (format == "json") {
    body = jsonBody(request.value("json", json::object()));
  } else if (format == "pb1" || format == "pb2") {
    body = protobufStatusBody(format == "pb1" ? BodyFormat::protobuf : BodyFormat::protobufHeader,
                              request.value("status", int64_t{0}));
  } else if (format == "raw") {
    auto decoded = base64::decode(jsonString(request, "bodyBase64"));
    if (!decoded) return {{"ok", false}, {"err", "bodyBase64 不是 Base64"}};
    body = std::move(*decoded);
  } else {
    return {{"ok", false}, {"err", "未知 format: " + format}};
  }
  // Counts the sessions the frame was queued for, not confirmed arrivals: two tabs of one player
  // give 2, and a uid that is not connected gives 0 with ok still true.
  int delivered = 0;
  for (const auto& s : loggedIn(uid)) {
    s->send(command, seq, body);
    ++delivered;
  }
  return {{"ok", true}, {"delivered", delivered}};
}

Response GameServer::control(const Request& req) {
  const std::string_view path = pathOf(sv(req.target()));
  const std::string_view op = path.substr(std::string_view("/control/").size());
  if (req.method() == http::verb::get) {
    if (op == "received") return jsonResponse(req, world->received(queryParam(sv(req.target()), "uid")));
    if (op == "connections") {
      std::set<std::string> uids;
      for (const auto& s : sessions)
        if (s->loggedIn()) uids.insert(s->uid());
      return jsonResponse(req, {{"uids", uids}});
    }
    if (op == "player") return jsonResponse(req, toJson(world->setupOf(queryParam(sv(req.target()), "uid"))));
    return makeResponse(req, http::status::not_found, "text/plain", "not found");
  }
  if (req.method() != http::verb::post) return badRequest(req, "只接受 GET 和 POST");
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return badRequest(req, "需要 JSON 对象");
  const std::string uid = jsonString(body, "uid");
  if (op == "token") {
    if (uid.empty()) return badRequest(req, "需要 uid");
    TokenSpec spec;
    spec.uid = uid;
    spec.platform = body.contains("platform") ? jsonString(body, "platform") : "webgame";
    spec.serverId = body.contains("serverId") ? jsonString(body, "serverId") : "1";
    spec.createAtMs = body.value("createAtMs", int64_t{0});
    spec.wsUrl = world->wsUrl(spec.serverId);
    return jsonResponse(req, {{"ok", true}, {"token", mintToken(spec)}, {"wsUrl", spec.wsUrl}});
  }
  if (op == "player") {
    if (uid.empty()) return badRequest(req, "需要 uid");
    json patch = body;
    patch.erase("uid");
    PlayerSetup& setup = world->editSetup(uid);
    if (auto err = applyPatch(setup, patch); !err.empty()) return badRequest(req, err);
    return jsonResponse(req, {{"ok", true}, {"setup", toJson(setup)}});
  }
  if (op == "push") {
    json answer = pushFrame(body);
    return jsonResponse(req, answer, answer["ok"].get<bool>() ? http::status::ok : http::status::bad_request);
  }
  if (op == "drop") {
    const auto targets = loggedIn(uid);
    for (const auto& s : targets) s->drop(body.value("abrupt", false));
    return jsonResponse(req, {{"ok", true}, {"dropped", targets.size()}});
  }
  if (op == "refuse-logins" || op == "fail-pages") return outage(req, op, body);
  if (op == "reset") {
    pagesFailUntil = {};
    world->reset();
    return jsonResponse(req, {{"ok", true}});
  }
  return makeResponse(req, http::status::not_found, "text/plain", "not found");
}

// Outages that last a while and then end by themselves: refused logins (of one uid or "*")
// and failing page loads, each for forMs from now.
Response GameServer::outage(const Request& req, std::string_view op, const json& body) {
  const auto forMs = body.find("forMs");
  if (forMs == body.end() || !forMs->is_number_integer() || forMs->get<int64_t>() < 0)
    return badRequest(req, "需要 forMs（毫秒，非负整数）");
  const int64_t ms = forMs->get<int64_t>();
  if (op == "fail-pages") {
    pagesFailUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return jsonResponse(req, {{"ok", true}});
  }
  const std::string uid = jsonString(body, "uid");
  const auto status = body.find("status");
  if (uid.empty() || status == body.end() || !status->is_number_integer())
    return badRequest(req, "需要 uid 和 status");
  world->refuseLogins(uid, status->get<int64_t>(), unixMillisNow() + ms);
  return jsonResponse(req, {{"ok", true}});
}

StandinGame::StandinGame() = default;

StandinGame::~StandinGame() { stop(); }

Result<void> StandinGame::start(const ServerOptions& options) {
  if (impl_) return fail("stand-in game already running");
  auto impl = std::make_unique<GameServer>();
  impl->host = options.host;
  auto port = testsupport::listenOn(impl->acceptor, options.host, options.port);
  if (!port) return failWrap("stand-in game", port.error());
  impl->port = *port;
  impl->world = std::make_unique<GameWorld>(fmt::format("ws://{}:{}/ws/", impl->host, impl->port));
  asio::co_spawn(impl->io,
                 testsupport::acceptConnections(impl->acceptor, [server = impl.get()](tcp::socket socket) {
                   return server->serveConnection(std::move(socket));
                 }),
                 asio::detached);
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  impl_ = std::move(impl);
  return {};
}

void StandinGame::stop() {
  if (!impl_) return;
  // May be called from another thread. run() returns once the current handler is done, and only
  // after the join may the server be destroyed. No close frames are sent.
  impl_->io.stop();
  impl_->thread.join();
  // Sessions hold coroutines that reference them; they go when the io_context does.
  impl_.reset();
}

// When the game is not running, port() gives 0, and origin() and wsUrl() give empty text.
uint16_t StandinGame::port() const { return impl_ ? impl_->port : 0; }
std::string StandinGame::origin() const { return impl_ ? impl_->origin() : ""; }
std::string StandinGame::entryUrl() const { return origin() + "/webgame/index.html?appkey=&pf=webgame&pfid=webgame"; }
std::string StandinGame::wsUrl(std::string_view serverId) const {
  return impl_ ? impl_->world->wsUrl(std::string(serverId)) : "";
}
// The client copies host and port, so one made before start() keeps port 0 and has to be fetched
// again.
ControlClient StandinGame::control() const { return ControlClient(impl_ ? impl_->host : "127.0.0.1", port()); }

}  // namespace vn::standin
