/*
 * Runs a small HTTP and WebSocket server on one io_context thread. An accepted socket starts as a
 * Request, which either answers a discovery path or hands its socket to a Page, and the Page then
 * answers commands and pushes frames until it closes. Requests and Pages live through the
 * shared_ptr their pending handlers hold, so a connection with no operation left frees itself.
 * Public calls come from other threads: they go through atomics, the scene mutex or a post to the
 * loop.
 */
#include "support/devtools_standin/devtools_standin.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <fmt/format.h>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/base64.h"

namespace vn::testsupport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

// Index 0 becomes 31 zeros and a 1, and index 9 ends in 0A: 32 upper-case hex digits, counted from
// 1.
std::string targetId(int index) { return fmt::format("{:032X}", index + 1); }

// Game frames as the page sees them: mostly small state updates, some larger lists.
std::vector<std::string> framePayloads() {
  std::vector<std::string> out;
  // A fixed seed makes the payloads the same on every run, so measurements can be compared.
  uint32_t x = 12345;
  // Sizes before encoding: Base64 turns 120 bytes into 160 characters and 1500 into 2000.
  for (size_t raw : {120u, 150u, 300u, 450u, 700u, 1000u, 1500u}) {
    std::string bytes(raw, '\0');
    // The unsigned product wraps at 32 bits by design. The shift takes higher bits because the low
    // bits of such a generator repeat after short periods.
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    out.push_back(base64::encode(bytes));
  }
  return out;
}

}  // namespace

struct DevtoolsStandin::Impl {
  struct Page;

  Options options;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  const std::vector<std::string> payloads = framePayloads();
  // Weak, so that the list does not keep a finished connection alive.
  std::list<std::weak_ptr<Page>> pages;  // loop thread only

  // Guards scene, which setScene writes on the caller's thread while the loop reads it for
  // Runtime.evaluate.
  std::mutex mu;
  std::string scene;
  std::atomic<double> rate{0};
  std::atomic<size_t> connections{0}, open{0}, commands{0}, frames{0};

  std::string pageURL(int index) const {
    return fmt::format("ws://127.0.0.1:{}/devtools/page/{}", acceptor.local_endpoint().port(), targetId(index));
  }

  // Builds the result part of a reply. A method without a case of its own, such as the enable
  // commands, gets an empty object, which a client takes as success.
  json result(const std::string& method, int index) {
    if (method == "Runtime.evaluate") {
      std::lock_guard lock(mu);
      if (scene.empty()) return {{"result", {{"type", "undefined"}}}};
      return {{"result", {{"type", "string"}, {"value", scene}}}};
    }
    if (method == "Page.navigate") return {{"frameId", targetId(index)}, {"loaderId", "STANDINLOADER"}};
    if (method == "Page.addScriptToEvaluateOnNewDocument") return {{"identifier", "1"}};
    return json::object();
  }

  // One WebSocket client of one target.
  struct Page : std::enable_shared_from_this<Page> {
    Page(Impl* owner, tcp::socket socket, int index) : impl(owner), ws(std::move(socket)), timer(impl->io), index(index) {}
    Impl* impl;
    websocket::stream<beast::tcp_stream> ws;
    net::steady_timer timer;
    const int index;
    beast::flat_buffer in;
    std::deque<std::string> out;
    // writing marks a write in flight, pushing that the frame timer has been started, and closed
    // that close() has run.
    bool writing = false, pushing = false, closed = false;
    uint64_t sent = 0;

    void start(http::request<http::string_body> request) {
      ws.text(true);
      ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        // Counted after the handshake, so discovery requests and failed upgrades do not show up in
        // the counts.
        ++self->impl->connections;
        ++self->impl->open;
        self->read();
      });
    }

    void read() {
      ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->close();
        // Parsing without exceptions yields a discarded value for bad JSON; it fails the is_object
        // test below and the message goes unanswered.
        auto command = json::parse(beast::buffers_to_string(self->in.cdata()), nullptr, false);
        // async_read appends to the buffer, so without this the next message would be parsed
        // together with this one.
        self->in.consume(self->in.size());
        if (command.is_object() && command.contains("id")) {
          const std::string method = command.value("method", "");
          json reply = json::object();
          reply["id"] = command["id"];
          reply["result"] = self->impl->result(method, self->index);
          self->send(reply.dump());
          ++self->impl->commands;
          // The reply is already queued, so it goes out ahead of the first frame. The flag keeps a
          // repeated Network.enable from starting a second timer chain, which would double the
          // rate.
          if (method == "Network.enable" && !self->pushing) {
            self->pushing = true;
            self->schedulePush();
          }
        }
        self->read();
      });
    }

    // Re-arms itself after each tick and reads the rate anew, so a change counts from the next
    // tick. At 200 frames per second the wait is 5000 microseconds; at 0 the timer still ticks
    // every 100 ms without sending, to notice when a rate is set.
    void schedulePush() {
      double r = impl->rate.load();
      auto interval = r > 0 ? std::chrono::microseconds(static_cast<int64_t>(1e6 / r)) : std::chrono::milliseconds(100);
      timer.expires_after(interval);
      timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->closed) return;
        // A client that does not keep up gets no more than it can take.
        if (self->impl->rate.load() > 0 && self->out.size() < 1000) self->pushFrame();
        self->schedulePush();
      });
    }

    // Goes through the payload sizes in turn for each connection: with 7 payloads, frame 7 uses
    // the first again. Opcode 2 marks a binary frame, whose payloadData the DevTools protocol
    // carries as Base64, and target 0 reports request id 1000.1.
    void pushFrame() {
      const auto& payload = impl->payloads[sent % impl->payloads.size()];
      ++sent;
      double ts = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      send(fmt::format(R"({{"method":"Network.webSocketFrameReceived","params":{{"requestId":"{}.1","timestamp":{:.6f},)"
                       R"("response":{{"opcode":2,"mask":false,"payloadData":"{}"}}}}}})",
                       index + 1000, ts, payload));
      ++impl->frames;
    }

    void send(std::string text) {
      out.push_back(std::move(text));
      write();
    }

    // Beast allows one write at a time on a stream, so later texts wait in the queue and the
    // completion handler starts the next. The front element stays in place until then because the
    // running write reads from its memory; appending to a deque does not move it.
    void write() {
      if (writing || out.empty() || closed) return;
      writing = true;
      ws.async_write(net::buffer(out.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
        self->writing = false;
        self->out.pop_front();
        if (ec) return self->close();
        self->write();
      });
    }

    // Reached from a failed read, a failed write or dropAll, possibly more than once for one page,
    // so the flag makes open go down just once. Closing the socket ends the pending operations
    // with an error, and their handlers then let go of the page.
    void close() {
      if (closed) return;
      closed = true;
      --impl->open;
      timer.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws).socket().close(ignored);
    }
  };

  // One HTTP connection: a discovery request or a WebSocket upgrade.
  struct Request : std::enable_shared_from_this<Request> {
    Request(Impl* owner, tcp::socket socket) : impl(owner), stream(std::move(socket)) {}
    Impl* impl;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;

    void read() {
      http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (!ec) self->handle();
      });
    }

    void handle() {
      std::string target(request.target());
      if (websocket::is_upgrade(request)) {
        constexpr std::string_view prefix = "/devtools/page/";
        for (int i = 0; i < impl->options.targets; ++i) {
          if (target == std::string(prefix) + targetId(i)) {
            // The socket leaves the HTTP stream for the Page, and this Request ends with its
            // handler. No check for an earlier client is made, so one target can have several
            // Pages.
            auto page = std::make_shared<Page>(impl, stream.release_socket(), i);
            impl->pages.push_back(page);
            page->start(std::move(request));
            return;
          }
        }
        return answer(http::status::not_found, "No such target id: " + target);
      }
      const int port = impl->acceptor.local_endpoint().port();
      if (target == "/json/version")
        return answer(http::status::ok, json{{"Browser", "Chrome/120.0.0.0"},
                                             {"Protocol-Version", "1.3"},
                                             {"User-Agent", "Mozilla/5.0 (stand-in)"},
                                             {"webSocketDebuggerUrl",
                                              fmt::format("ws://127.0.0.1:{}/devtools/browser/STANDIN", port)}}
                                            .dump());
      if (target == "/json/list" || target == "/json") {
        json list = json::array();
        for (int i = 0; i < impl->options.targets; ++i)
          list.push_back({{"description", ""},
                          {"id", targetId(i)},
                          {"title", fmt::format("stand-in page {}", i + 1)},
                          {"type", "page"},
                          {"url", "about:blank"},
                          {"webSocketDebuggerUrl", impl->pageURL(i)}});
        return answer(http::status::ok, list.dump());
      }
      answer(http::status::not_found, "not found");
    }

    // The response is a member because async_write needs it until it completes. Each connection
    // carries one answer: keep-alive is off, and shutting down the sending side tells the client
    // that the response is over.
    void answer(http::status status, std::string body) {
      response = http::response<http::string_body>(status, request.version());
      response.set(http::field::content_type, "application/json; charset=UTF-8");
      response.keep_alive(false);
      response.body() = std::move(body);
      response.prepare_payload();
      http::async_write(stream, response, [self = shared_from_this()](beast::error_code, size_t) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      });
    }
  };

  // Takes one connection and then arms itself for the next; an accept error ends the chain.
  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      beast::error_code ignored;
      // Without Nagle's delay, small frames and replies leave at once, which keeps the push timing
      // close to the set rate.
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Request>(this, std::move(socket))->read();
      accept();
    });
  }

  // Visits the live pages and removes the entries whose page is gone. The locked pointer keeps a
  // page alive while f closes it. Call it on the loop thread.
  void forEachPage(const std::function<void(Page&)>& f) {
    for (auto it = pages.begin(); it != pages.end();) {
      if (auto page = it->lock()) {
        f(*page);
        ++it;
      } else {
        it = pages.erase(it);
      }
    }
  }
};

// Scene and rate are set before the thread exists, so no lock is needed here. Port 0 lets the
// system choose a free port, and since binding and listening finish before the constructor
// returns, port() is valid at once. The first accept comes before run(), which would return
// immediately with no work pending.
DevtoolsStandin::DevtoolsStandin(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = options;
  impl_->scene = options.scene;
  impl_->rate = options.framesPerSecond;
  impl_->acceptor.open(tcp::v4());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind({net::ip::make_address("127.0.0.1"), 0});
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Stopping abandons pending operations instead of finishing them. The join has to come before the
// impl is released, since the thread and its handlers use it through raw pointers.
DevtoolsStandin::~DevtoolsStandin() {
  impl_->io.stop();
  impl_->thread.join();
  // The io_context goes with the impl, and with it the handlers that own the connections.
}

int DevtoolsStandin::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string DevtoolsStandin::pageURL(int index) const { return impl_->pageURL(index); }

void DevtoolsStandin::setScene(std::string scene) {
  std::lock_guard lock(impl_->mu);
  impl_->scene = std::move(scene);
}

void DevtoolsStandin::setFrameRate(double perSecond) { impl_->rate = perSecond; }

// Returns before the connections are closed, as the work is posted to the loop that owns the
// pages. A test that needs the result can poll counts().open.
void DevtoolsStandin::dropAll() {
  net::post(impl_->io, [impl = impl_.get()] { impl->forEachPage([](Impl::Page& page) { page.close(); }); });
}

// Four separate loads, not one snapshot: the numbers may be a moment apart while the loop runs.
DevtoolsStandin::Counts DevtoolsStandin::counts() const {
  return {impl_->connections.load(), impl_->open.load(), impl_->commands.load(), impl_->frames.load()};
}

}  // namespace vn::testsupport
