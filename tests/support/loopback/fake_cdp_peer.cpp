#include "support/loopback/fake_cdp_peer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>

namespace vn::testsupport {
namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
}  // namespace

struct FakeCdpPeer::Impl {
  FakeCdpPeer* owner = nullptr;
  Responder responder;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<beast::websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  bool open = false;
  bool writing = false;
  // readingHeld is the wish to stop reading; readParked records that readNext came by meanwhile
  // and left without starting a read.
  bool readingHeld = false;
  bool readParked = false;
  bool closing = false;

  // Guards received, pongs, disconnected and closedCleanly, which the loop writes and test threads
  // read.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<std::string> received;
  std::vector<std::string> pongs;
  bool disconnected = false;
  bool closedCleanly = false;

  std::thread thread;

  void start() {
    acceptor.open(tcp::v4());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor.listen();
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      ws.emplace(std::move(socket));
      ws->async_accept([this](beast::error_code ec) {
        if (ec) return markDisconnected();
        open = true;
        ws->text(true);
        ws->read_message_max(64 << 20);
        ws->control_callback([this](beast::websocket::frame_type kind, beast::string_view payload) {
          if (kind != beast::websocket::frame_type::pong) return;
          {
            std::lock_guard lock(mu);
            pongs.emplace_back(payload.data(), payload.size());
          }
          changed.notify_all();
        });
        if (readingHeld) setReceiveWindow(kHeldWindow);
        writeNext();
        readOne();  // the first message is taken even when reading is already held
      });
    });
    // Kept running while reading is held and nothing else is pending.
    thread = std::thread([this, work = net::make_work_guard(io)] { io.run(); });
  }

  static constexpr int kHeldWindow = 64 << 10, kOpenWindow = 4 << 20;
  void setReceiveWindow(int bytes) {
    beast::error_code ignored;
    if (ws) beast::get_lowest_layer(*ws).socket().set_option(net::socket_base::receive_buffer_size(bytes), ignored);
  }

  void markDisconnected() {
    {
      std::lock_guard lock(mu);
      disconnected = true;
    }
    changed.notify_all();
  }

  void readNext() {
    if (closing) return;
    if (readingHeld) {
      readParked = true;
      return;
    }
    readOne();
  }

  void readOne() {
    ws->async_read(buffer, [this](beast::error_code ec, size_t) {
      if (ec) return markDisconnected();
      std::string text = beast::buffers_to_string(buffer.cdata());
      buffer.consume(buffer.size());
      {
        std::lock_guard lock(mu);
        received.push_back(text);
      }
      changed.notify_all();
      auto command = nlohmann::json::parse(text, nullptr, false);
      if (!command.is_discarded()) {
        if (responder)
          responder(command, *owner);
        else if (command.is_object() && command.contains("id"))
          owner->reply(command["id"].get<int64_t>(), nlohmann::json::object());
      }
      readNext();
    });
  }

  // Sends one text at a time, as Beast requires, and does nothing until the handshake is done. The
  // front text stays queued until its write completes because the write uses its memory. After an
  // error the remaining texts are dropped.
  void writeNext() {
    if (!open || writing || outbox.empty()) return;
    writing = true;
    ws->async_write(net::buffer(outbox.front()), [this](beast::error_code ec, size_t) {
      writing = false;
      outbox.pop_front();
      if (ec) {
        outbox.clear();
        return;
      }
      writeNext();
    });
  }
};

FakeCdpPeer::FakeCdpPeer(Responder responder) : impl_(std::make_shared<Impl>()) {
  impl_->owner = this;
  impl_->responder = std::move(responder);
  impl_->start();
}

// Replies still queued are not flushed. The join guarantees that no responder call is running
// afterwards, so a responder must not destroy the peer: it would be joining its own thread.
FakeCdpPeer::~FakeCdpPeer() {
  impl_->io.stop();
  impl_->thread.join();
}

// The path is a fixed one, and the handshake accepts any other as well.
std::string FakeCdpPeer::url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/devtools/page/FAKE"; }

int FakeCdpPeer::port() const { return impl_->acceptor.local_endpoint().port(); }

// May be called from any thread, including from the responder, and before a client has connected.
// Posting keeps the order of calls made from one thread.
void FakeCdpPeer::send(std::string text) {
  net::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->outbox.push_back(std::move(text));
    impl->writeNext();
  });
}

void FakeCdpPeer::reply(int64_t id, const nlohmann::json& result) {
  send(nlohmann::json{{"id", id}, {"result", result}}.dump());
}

void FakeCdpPeer::replyError(int64_t id, int64_t code, const std::string& message) {
  send(nlohmann::json{{"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump());
}

void FakeCdpPeer::closeHandshake() {
  net::post(impl_->io, [impl = impl_.get()] {
    if (!impl->ws) return;
    // Keeps readNext from starting another read once the close has begun.
    impl->closing = true;
    impl->ws->async_close(beast::websocket::close_code::normal, [impl](beast::error_code ec) {
      {
        std::lock_guard lock(impl->mu);
        impl->closedCleanly = !ec;
      }
      impl->markDisconnected();
    });
  });
}

// Does nothing without a client. The payload may hold 125 bytes at most, the WebSocket limit for
// control frames, and ends at its first zero byte because it is passed as a C string.
void FakeCdpPeer::ping(std::string payload) {
  net::post(impl_->io, [impl = impl_.get(), payload = std::move(payload)] {
    if (!impl->ws) return;
    impl->ws->async_ping(beast::websocket::ping_data(payload.c_str()), [](beast::error_code) {});
  });
}

void FakeCdpPeer::holdReading() {
  net::post(impl_->io, [impl = impl_.get()] {
    impl->readingHeld = true;
    // A small window, so that what the client writes meanwhile backs up on its side.
    impl->setReceiveWindow(Impl::kHeldWindow);
  });
}

void FakeCdpPeer::resumeReading() {
  net::post(impl_->io, [impl = impl_.get()] {
    impl->readingHeld = false;
    impl->setReceiveWindow(Impl::kOpenWindow);
    if (std::exchange(impl->readParked, false)) impl->readOne();
  });
}

std::vector<std::string> FakeCdpPeer::pongs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pongs;
}

bool FakeCdpPeer::closedCleanly() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closedCleanly;
}

// Cuts the connection without a close frame. A pending read then fails and marks the peer
// disconnected.
void FakeCdpPeer::drop() {
  net::post(impl_->io, [impl = impl_.get()] {
    if (!impl->ws) return;
    beast::error_code ignored;
    beast::get_lowest_layer(*impl->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*impl->ws).close();
  });
}

std::vector<std::string> FakeCdpPeer::received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

// Texts that are not JSON objects with a string method are skipped, so this list can be shorter
// than received().
std::vector<std::string> FakeCdpPeer::methods() const {
  std::vector<std::string> out;
  for (const auto& text : received()) {
    auto command = nlohmann::json::parse(text, nullptr, false);
    if (command.is_object() && command.contains("method") && command["method"].is_string())
      out.push_back(command["method"].get<std::string>());
  }
  return out;
}

// n counts all messages since the start, not new ones, so the call returns at once if they have
// already come. False means the timeout passed first.
bool FakeCdpPeer::waitForReceived(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= n; });
}

// The flag comes from a failed handshake, a failed read or the end of closeHandshake. While
// reading is parked no read can notice a lost connection.
bool FakeCdpPeer::waitForDisconnect(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->disconnected; });
}

}  // namespace vn::testsupport
