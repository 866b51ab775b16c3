#pragma once
// A DevTools protocol connection to one page target: numbered commands with their replies,
// and the events that the browser pushes. One Client per connection, shared by every task
// that works on the account; all operations may be called from any thread at the same time
// (except from an inline handler, see OnInline). The connections of all clients are served
// by one event loop thread (EventLoop::shared()).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cdp/connection.h"
#include "cdp/event_pool.h"
#include "cdp/handler_queue.h"
#include "cdp/pending_call.h"
#include "cdp/pending_replies.h"
#include "cdp/response.h"
#include "cdp/transport.h"

namespace vn::cdp {

// A command cannot be answered because the connection is gone (or never was).
extern const Error ErrNotConnected;  // "CDP 未连接"

class Client;

// Connects to a target's webSocketDebuggerUrl (ws://…) and starts reading from it.
// Errors: "连接 CDP 失败: <cause>".
Result<std::shared_ptr<Client>> Dial(const Context& ctx, std::string_view wsURL);

class Client : public std::enable_shared_from_this<Client>, private ConnectionListener {
 public:
  static constexpr auto kSendTimeout = std::chrono::seconds(15);
  static constexpr auto kEvaluateTimeout = std::chrono::seconds(30);

  // Takes over an open connection and starts reading from it. Events go to the given pool.
  static std::shared_ptr<Client> Open(std::unique_ptr<Connection> conn, std::string wsURL,
                                      EventPool& pool = EventPool::shared(),
                                      HandlerQueue::Limits limits = {});
  // The same over a blocking transport (a scripted peer), which gets a reading thread of its own.
  static std::shared_ptr<Client> Open(std::unique_ptr<Transport> conn, std::string wsURL,
                                      EventPool& pool = EventPool::shared(),
                                      HandlerQueue::Limits limits = {});

  // Drops the connection and waits until no inline handler of it runs or can run any more.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // True from Dial until Close or until the connection ends.
  bool Connected() const { return connected_.load(std::memory_order_acquire); }
  const std::string& URL() const { return wsURL_; }

  // Sends one command and waits for its reply's raw `result` (possibly empty). `params` must be
  // a JSON object, or null to send none. Errors: ErrNotConnected (also when the connection
  // ends while waiting), the context's error, "发送命令失败: <cause>",
  // "CDP 错误 [<code>]: <message>", or a serialisation error.
  Result<std::string> Send(const Context& ctx, std::string_view method, const nlohmann::json& params = nullptr);
  // Sends the command now and leaves collecting the reply to the returned call's wait().
  PendingCall SendAsync(std::string_view method, const nlohmann::json& params = nullptr);
  // Send with a deadline of kSendTimeout.
  Result<std::string> SendTimeout(std::string_view method, const nlohmann::json& params = nullptr);

  // Page.enable, Runtime.enable, Network.enable, stopping at the first failure.
  Result<void> Enable();

  // Evaluates the expression in the page (awaiting a promise) and returns the value as raw
  // JSON, empty for undefined. A script that throws gives "JS 异常: <first line>".
  Result<std::string> Evaluate(const Context& ctx, std::string_view expression);
  // Starts the evaluation now; the returned call's wait() gives what Evaluate would.
  PendingCall EvaluateAsync(std::string_view expression);
  // Evaluate under kEvaluateTimeout: a string value as such, another value as its JSON text,
  // undefined and null as "".
  Result<std::string> EvaluateString(std::string_view expression);
  // Evaluate under kEvaluateTimeout: a boolean value, false for any other value.
  Result<bool> EvaluateBool(std::string_view expression);

  // Registers a script to run in every new document; returns its identifier ("" when the
  // reply has none).
  Result<std::string> AddScriptOnNewDocument(std::string_view source);
  Result<void> Navigate(std::string_view url);

  // Adds a handler for an event method; it receives the event's raw `params` JSON. Handlers
  // are never removed. Each one sees its events in arrival order, one at a time, on the
  // shared event pool (never on the read loop); one that throws loses only that event. A
  // handler that blocks holds back its own later events and one pool worker, so long waits
  // belong on a task of their own.
  void On(std::string_view method, EventHandler handler);
  // Adds a handler that runs on the event loop itself, before the pool handlers of the same
  // event: for quick, high-rate work where handing every event to the pool costs more than
  // the work. It must never block, and above all never wait for a command or dial (the reply
  // would have to come through the very loop it holds, which serves every connection of the
  // process). One that throws loses only that event.
  void OnInline(std::string_view method, EventHandler handler);

  // Drops the connection without a closing handshake; every waiting command then ends with
  // ErrNotConnected.
  Result<void> Close();

 private:
  using HandlerList = std::vector<std::shared_ptr<HandlerQueue>>;

  Client(std::unique_ptr<Connection> conn, std::string wsURL, EventPool& pool, HandlerQueue::Limits limits);

  friend class PendingCall;

  PendingCall start(int64_t id, std::string_view method, std::string_view params);
  // A caller gave its reply up (or had it): nobody waits for this id any more.
  void forgetReply(int64_t id);
  void onMessage(std::string_view message) override;
  void onClosed() override;

  const std::unique_ptr<Connection> conn_;
  const std::string wsURL_;
  EventPool& pool_;
  const HandlerQueue::Limits limits_;

  std::atomic<bool> connected_{true};
  std::atomic<bool> closed_{false};  // nothing more will be read
  std::atomic<int64_t> msgID_{0};

  PendingReplies pending_;

  // Guards events_ and inlineEvents_; lists are replaced whole, so a delivery holds its snapshot unlocked.
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const HandlerList>> events_;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<EventHandler>>> inlineEvents_;
};

}  // namespace vn::cdp
