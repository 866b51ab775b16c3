/*
 * Connects to a WebSocket peer and then carries messages both ways on an event loop. The
 * connecting caller waits while handlers on the loop resolve, connect and upgrade, and the shared
 * State object does the work from then on. Callers frame their commands and push them on a
 * lock-free stack, which the loop gathers into one write at a time. Incoming bytes collect in a
 * buffer, are cut into frames and go to the listener once start() has run. Pending handlers hold a
 * reference to State, so it can outlive the connection object.
 */
#include "cdp/websocket_connection.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/random.h"
#include "base/strings.h"
#include "cdp/websocket_frames.h"
#include "cdp/websocket_handshake.h"

namespace vn::cdp {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kReadBuffer = 64 << 10;   // holds a few hundred gathered events
constexpr size_t kMinFreeToRead = 16 << 10;
constexpr size_t kKeepCapacity = 4 << 20;  // one huge message should not pin its size

Error fromCode(const beast::error_code& ec) { return Error(ec.message()); }

}  // namespace

// Lives as long as a handler of the loop may still run for it. Everything but the queue of
// outgoing commands and the close request belongs to the loop thread.
struct WebSocketConnection::State : std::enable_shared_from_this<State> {
  // Nodes are owned through raw pointers until flush() takes them into a unique_ptr; the
  // destructor frees those that no flush took.
  struct Outgoing {
    std::string frame;
    std::shared_ptr<ReplySlot> slot;
    Outgoing* next = nullptr;
  };

  explicit State(EventLoop& l) : loop(l), socket(l.io()) {}
  ~State() {
    for (Outgoing* n = newest.exchange(nullptr); n;) delete std::exchange(n, n->next);
  }

  EventLoop& loop;
  tcp::socket socket;

  // Filled by callers, taken by the loop: a stack, newest first.
  std::atomic<Outgoing*> newest{nullptr};
  std::atomic<bool> flushPosted{false};
  std::atomic<bool> closeRequested{false};

  ConnectionListener* listener = nullptr;
  std::vector<char> in = std::vector<char>(kReadBuffer);
  size_t inBegin = 0, inEnd = 0;
  size_t nextFrameSize = 0;
  FrameReader frames;
  bool readingEnded = false;
  bool socketClosed = false;

  // The write in flight reads from writing, which must not change until written() runs; frames
  // that come meanwhile gather in waiting.
  std::string writing, waiting;
  std::vector<std::shared_ptr<ReplySlot>> writingSlots, waitingSlots;
  bool writeInFlight = false;
  bool closeWhenWritten = false;

  void queue(std::string frame, std::shared_ptr<ReplySlot> slot) {
    auto* node = new Outgoing{std::move(frame), std::move(slot)};
    node->next = newest.load();
    while (!newest.compare_exchange_weak(node->next, node)) {
    }
    if (!flushPosted.exchange(true)) loop.post([self = shared_from_this()] { self->flush(); });
  }

  void flush() {
    // Cleared before the stack is taken, so a command pushed after the take finds the flag down
    // and posts a new flush. In the other order, one pushed between the two steps would see the
    // flag still up and stay on the stack until another flush was posted.
    flushPosted.store(false);
    Outgoing* n = newest.exchange(nullptr);
    std::vector<Outgoing*> batch;
    for (; n; n = n->next) batch.push_back(n);
    // The stack holds the newest command first, so walking the batch backwards restores the order
    // of sending: A, B, C are popped as C, B, A and appended as A, B, C.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
      std::unique_ptr<Outgoing> out(*it);
      // Once the connection is gone its callers learn it from the client; nothing is written.
      if (readingEnded || closeWhenWritten) continue;
      waiting += out->frame;
      waitingSlots.push_back(std::move(out->slot));
    }
    startWrite();
  }

  void queueControl(uint8_t op, std::string_view payload) {
    static thread_local uint64_t seed = randomUint64();
    appendClientFrame(waiting, op, payload, seed);
    startWrite();
  }

  void startWrite() {
    if (writeInFlight || socketClosed) return;
    if (waiting.empty()) {
      if (closeWhenWritten) closeSocket();
      return;
    }
    // writing is empty here, so the swap hands over all that has gathered and leaves waiting
    // empty, and both strings keep their capacity for reuse.
    std::swap(writing, waiting);
    std::swap(writingSlots, waitingSlots);
    writeInFlight = true;
    net::async_write(socket, net::buffer(writing), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->written(ec);
    });
  }

  void written(const beast::error_code& ec) {
    writeInFlight = false;
    if (ec) {
      // A write also fails when this side has closed the socket; that is not reported as a write
      // failure, and the slots are just released.
      if (!socketClosed) {
        Error why = fromCode(ec);
        for (auto& slot : writingSlots) slot->failWrite(why);
        for (auto& slot : waitingSlots) slot->failWrite(why);
      }
      writingSlots.clear();
      waitingSlots.clear();
      waiting.clear();
      end();
      return;
    }
    writing.clear();
    writingSlots.clear();
    if (writing.capacity() > kKeepCapacity) writing = std::string();
    startWrite();
  }

  // One read takes everything that has arrived (a gathered turn's worth of events).
  void readMore() {
    makeRoom();
    socket.async_read_some(net::buffer(in.data() + inEnd, in.size() - inEnd),
                           [self = shared_from_this()](beast::error_code ec, size_t n) {
                             if (ec) return self->end();
                             self->inEnd += n;
                             if (self->takeMessages()) self->readMore();
                           });
  }

  void makeRoom() {
    size_t pending = inEnd - inBegin;
    // Providing for the whole of a frame whose size is known spares a large message repeated
    // growth. With 100 bytes pending and no known size, 16484 bytes are wanted; if inBegin is
    // 60000 in a 65536-byte buffer, only 5536 remain, so the pending bytes move to the front and
    // the buffer need not grow.
    size_t want = std::max(pending + kMinFreeToRead, nextFrameSize);
    if (in.size() - inBegin < want) {
      std::memmove(in.data(), in.data() + inBegin, pending);
      inBegin = 0;
      inEnd = pending;
      if (in.size() < want) in.resize(std::max(want, in.size() * 2));
    } else if (pending == 0 && in.size() > kKeepCapacity) {
      in = std::vector<char>(kReadBuffer);
      inBegin = inEnd = 0;
    } else if (in.size() - inEnd < kMinFreeToRead) {
      std::memmove(in.data(), in.data() + inBegin, pending);
      inBegin = 0;
      inEnd = pending;
    }
  }

  // Hands every whole message in the buffer to the listener; false once reading has ended.
  bool takeMessages() {
    for (;;) {
      // Checked on each turn because onMessage() may call stop(), which ends reading at once when
      // it runs on the loop thread.
      if (readingEnded) return false;
      auto step = frames.next(std::span<char>(in.data() + inBegin, inEnd - inBegin));
      if (!step) {
        end();
        return false;
      }
      inBegin += step->consumed;
      if (!step->kind) {
        nextFrameSize = step->frameSize;
        break;
      }
      switch (*step->kind) {
        case FrameReader::Kind::Message:
          if (listener) listener->onMessage(step->payload);
          break;
        case FrameReader::Kind::Ping:
          queueControl(opcode::kPong, step->payload);
          break;
        case FrameReader::Kind::Pong:
          break;
        case FrameReader::Kind::Close:
          // Answer with the peer's status code and close once everything queued has gone.
          queueControl(opcode::kClose, step->payload.substr(0, std::min<size_t>(2, step->payload.size())));
          closeWhenWritten = true;
          endReading();
          startWrite();
          return false;
      }
    }
    if (inBegin == inEnd) inBegin = inEnd = 0;
    return true;
  }

  void endReading() {
    if (readingEnded) return;
    // Set before the callback, so that a stop() from inside onClosed() does not report the end a
    // second time.
    readingEnded = true;
    if (listener) listener->onClosed();
  }

  // Closing cancels a pending read or write, whose handler then runs with an error; written()
  // recognizes this case by socketClosed.
  void closeSocket() {
    if (socketClosed) return;
    socketClosed = true;
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void end() {
    closeSocket();
    endReading();
  }
};

namespace {

// The handshake's progress, shared by the loop's handlers and the caller waiting for it.
struct Handshake {
  explicit Handshake(net::io_context& io) : resolver(io) {}
  tcp::resolver resolver;
  WebSocketUpgrade upgrade;
  http::request<http::empty_body> request;
  http::response<http::string_body> response;
  beast::flat_buffer buffer;

  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<void>> outcome;

  void finish(Result<void> r) {
    {
      std::lock_guard lock(mu);
      outcome = std::move(r);
    }
    done.notify_all();
  }
};

}  // namespace

Result<std::unique_ptr<WebSocketConnection>> WebSocketConnection::connect(const Context& ctx, std::string_view url,
                                                                          EventLoop& loop) {
  auto address = parseWebSocketAddress(url);
  if (!address) return failf("无效的 WebSocket 地址 {}", quote(url));

  auto state = std::make_shared<State>(loop);
  auto hs = std::make_shared<Handshake>(loop.io());
  hs->request = hs->upgrade.request(*address);

  auto readAnswer = [state, hs] {
    http::async_read(state->socket, hs->buffer, hs->response, [state, hs](beast::error_code ec, size_t) {
      if (ec) return hs->finish(fail(fromCode(ec)));
      if (auto ok = hs->upgrade.check(hs->response); !ok) return hs->finish(fail(ok.error()));
      // Whatever came right behind the answer is the start of the first frame.
      auto extra = hs->buffer.cdata();
      // These bytes go into the connection's own buffer, where start() parses them before the
      // first read; otherwise a message that came with the answer would be lost.
      if (extra.size() > state->in.size()) state->in.resize(extra.size());
      std::memcpy(state->in.data(), extra.data(), extra.size());
      state->inEnd = extra.size();
      hs->finish({});
    });
  };
  auto upgrade = [state, hs, readAnswer](beast::error_code ec) {
    if (ec) return hs->finish(fail(fromCode(ec)));
    beast::error_code ignored;
    state->socket.set_option(tcp::no_delay(true), ignored);
    http::async_write(state->socket, hs->request, [hs, readAnswer](beast::error_code ec, size_t) {
      if (ec) return hs->finish(fail(fromCode(ec)));
      readAnswer();
    });
  };

  loop.holdPrompt();
  loop.post([state, hs, upgrade, host = address->host, port = address->port] {
    // Target addresses name 127.0.0.1; only a host name needs the resolver (and its thread).
    beast::error_code notLiteral;
    auto literal = net::ip::make_address(host, notLiteral);
    if (!notLiteral) {
      state->socket.async_connect(tcp::endpoint(literal, static_cast<unsigned short>(std::stoul(port))), upgrade);
      return;
    }
    hs->resolver.async_resolve(host, port, [state, hs, upgrade](beast::error_code ec, tcp::resolver::results_type found) {
      if (ec) return hs->finish(fail(fromCode(ec)));
      net::async_connect(state->socket, found, [upgrade](beast::error_code ec, const tcp::endpoint&) { upgrade(ec); });
    });
  });

  auto deadline = Context::Clock::now() + kHandshakeTimeout;
  if (ctx.deadline() && *ctx.deadline() < deadline) deadline = *ctx.deadline();
  bool finished;
  {
    // Passing through the lock keeps the wake-up from falling between the waiter's check of the
    // stop request and its sleep, where it would be missed.
    std::stop_callback onStop(ctx.stopToken(), [&] {
      { std::lock_guard lock(hs->mu); }
      hs->done.notify_all();
    });
    // Locked after the callback is registered and unlocked before it is destroyed. If a stop was
    // already requested, the callback runs inside the constructor on this thread, and the
    // destructor waits for one running on another thread; holding the mutex at either point could
    // deadlock.
    std::unique_lock lock(hs->mu);
    finished = hs->done.wait_until(lock, deadline, [&] { return hs->outcome || ctx.stopToken().stop_requested(); }) &&
               hs->outcome;
  }
  if (!finished) {
    // Out of time or cancelled: abort what is in flight and let its handlers finish.
    loop.post([state, hs] {
      hs->resolver.cancel();
      state->closeSocket();
    });
    // finished keeps its value, so even a handshake that succeeds during this wait is reported as
    // a failure.
    std::unique_lock lock(hs->mu);
    hs->done.wait(lock, [&] { return hs->outcome.has_value(); });
  }
  loop.releasePrompt();
  if (!finished) {
    Error why = ctx.err();
    return fail(why.empty() ? Error("握手超时") : why);
  }
  if (!*hs->outcome) {
    // The socket belongs to the loop, so it is closed there and not on this thread.
    loop.post([state] { state->closeSocket(); });
    return fail(hs->outcome->error());
  }
  return std::unique_ptr<WebSocketConnection>(new WebSocketConnection(std::move(state)));
}

WebSocketConnection::WebSocketConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

WebSocketConnection::~WebSocketConnection() { stop(); }

void WebSocketConnection::start(ConnectionListener& listener) {
  state_->loop.post([state = state_, &listener] {
    state->listener = &listener;
    // The connection may have ended before there was a listener; endReading() will not report that
    // again, so it is reported here.
    if (state->readingEnded) return listener.onClosed();
    // Frames left over from the handshake go first, since the peer may send nothing more that
    // would complete a read.
    if (state->takeMessages()) state->readMore();
  });
}

void WebSocketConnection::send(std::string text, std::shared_ptr<ReplySlot> slot) {
  // Framed and masked on the caller's thread, so that a burst of callers shares that work.
  static thread_local uint64_t seed = randomUint64();
  std::string frame;
  // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask. A 300-byte text
  // needs only 8, giving a frame of 308.
  frame.reserve(text.size() + 14);
  appendClientFrame(frame, opcode::kText, text, seed);
  state_->queue(std::move(frame), std::move(slot));
}

void WebSocketConnection::replyAwaited() { state_->loop.holdPrompt(); }

void WebSocketConnection::replySettled() { state_->loop.releasePrompt(); }

Result<void> WebSocketConnection::close() {
  if (state_->closeRequested.exchange(true)) return {};
  state_->loop.post([state = state_] { state->end(); });
  return {};
}

void WebSocketConnection::stop() {
  (void)close();
  // Once this has run on the loop, later handlers find no listener to call, so its owner may
  // destroy it after stop() returns.
  auto detach = [state = state_] {
    state->end();
    state->listener = nullptr;
  };
  // Waiting for the latch here would block the very thread that has to run the posted detach.
  if (state_->loop.inLoopThread()) return detach();
  std::latch detached(1);
  state_->loop.post([&] {
    detach();
    detached.count_down();
  });
  detached.wait();
}

}  // namespace vn::cdp
