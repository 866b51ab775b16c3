#include "cdp/client.h"

#include <optional>

#include "base/last_catch.h"
#include "cdp/evaluate_result.h"
#include "cdp/incoming.h"
#include "cdp/raw_json.h"
#include "cdp/transport_connection.h"
#include "cdp/websocket_connection.h"

namespace vn::cdp {

const Error ErrNotConnected = Error::sentinel("CDP 未连接");

namespace {

// JSON text of a string; fails on text that is not UTF-8.
Result<std::string> quoteJson(std::string_view text) {
  bool plain = true;
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  if (plain) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
  }
  try {
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
}

Result<std::string> serialiseParams(const nlohmann::json& params) {
  if (params.is_null()) return std::string();
  try {
    return params.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()));
  }
}

}  // namespace

Result<std::shared_ptr<Client>> Dial(const Context& ctx, std::string_view wsURL) {
  auto conn = WebSocketConnection::connect(ctx, wsURL);
  if (!conn) return failWrap("连接 CDP 失败", conn.error());
  return Client::Open(std::unique_ptr<Connection>(std::move(*conn)), std::string(wsURL));
}

std::shared_ptr<Client> Client::Open(std::unique_ptr<Connection> conn, std::string wsURL, EventPool& pool,
                                     HandlerQueue::Limits limits) {
  std::shared_ptr<Client> client(new Client(std::move(conn), std::move(wsURL), pool, limits));
  client->conn_->start(*client);
  return client;
}

std::shared_ptr<Client> Client::Open(std::unique_ptr<Transport> conn, std::string wsURL, EventPool& pool,
                                     HandlerQueue::Limits limits) {
  return Open(std::make_unique<TransportConnection>(std::move(conn)), std::move(wsURL), pool, limits);
}

Client::Client(std::unique_ptr<Connection> conn, std::string wsURL, EventPool& pool, HandlerQueue::Limits limits)
    : conn_(std::move(conn)), wsURL_(std::move(wsURL)), pool_(pool), limits_(limits) {}

Client::~Client() {
  connected_.store(false, std::memory_order_release);
  conn_->stop();
}

Result<void> Client::Close() {
  connected_.store(false, std::memory_order_release);
  return conn_->close();
}

void Client::onClosed() {
  connected_.store(false, std::memory_order_release);
  closed_.store(true, std::memory_order_release);
  pending_.nudgeAll();
}

void Client::forgetReply(int64_t id) {
  if (pending_.remove(id)) conn_->replySettled();
}

void Client::onMessage(std::string_view message) {
  auto in = decodeIncoming(message);
  if (!in) return;
  if (in->isReply()) {
    // Taking the slot out means a second reply with the same id finds nothing and is dropped,
    // as is a reply whose caller gave up already.
    if (auto slot = pending_.take(in->id)) {
      conn_->replySettled();
      slot->deliver(Response{in->id, std::string(in->result), std::move(in->error)});
    }
    return;
  }
  if (!in->isEvent()) return;
  std::shared_ptr<const HandlerList> handlers;
  std::shared_ptr<const std::vector<EventHandler>> inlineHandlers;
  {
    std::shared_lock lock(mu_);
    if (auto it = inlineEvents_.find(in->method); it != inlineEvents_.end()) inlineHandlers = it->second;
    if (auto it = events_.find(in->method); it != events_.end()) handlers = it->second;
  }
  if (inlineHandlers) {
    for (const auto& handler : *inlineHandlers) {
      // The loop must go on reading; the handler loses this event only.
      guarded("DevTools 事件处理", [&] { handler(in->params); });
    }
  }
  if (!handlers) return;
  auto params = std::make_shared<const std::string>(in->params);
  for (const auto& queue : *handlers) queue->push(params);
}

Result<std::string> Client::Send(const Context& ctx, std::string_view method, const nlohmann::json& params) {
  return SendAsync(method, params).wait(ctx);
}

PendingCall Client::SendAsync(std::string_view method, const nlohmann::json& params) {
  PendingCall call;
  if (!Connected()) {
    call.failure_ = ErrNotConnected;
    return call;
  }
  int64_t id = msgID_.fetch_add(1, std::memory_order_relaxed) + 1;
  auto text = serialiseParams(params);
  if (!text) {
    call.failure_ = text.error();
    return call;
  }
  return start(id, method, *text);
}

Result<std::string> Client::SendTimeout(std::string_view method, const nlohmann::json& params) {
  return Send(Context::withTimeout(kSendTimeout), method, params);
}

PendingCall Client::start(int64_t id, std::string_view method, std::string_view params) {
  PendingCall call;
  auto methodText = quoteJson(method);
  if (!methodText) {
    call.failure_ = methodText.error();
    return call;
  }
  std::string command;
  command.reserve(32 + methodText->size() + params.size());
  command += "{\"id\":";
  command += std::to_string(id);
  command += ",\"method\":";
  command += *methodText;
  if (!params.empty()) {
    command += ",\"params\":";
    command += params;
  }
  command += '}';

  call.client_ = shared_from_this();
  call.id_ = id;
  call.slot_ = std::make_shared<ReplySlot>();
  pending_.add(id, call.slot_);
  conn_->replyAwaited();
  conn_->send(std::move(command), call.slot_);
  return call;
}

Result<void> Client::Enable() {
  for (std::string_view method : {"Page.enable", "Runtime.enable", "Network.enable"}) {
    auto r = SendTimeout(method);
    if (!r) return fail(r.error());
  }
  return {};
}

Result<std::string> Client::Evaluate(const Context& ctx, std::string_view expression) {
  return EvaluateAsync(expression).wait(ctx);
}

PendingCall Client::EvaluateAsync(std::string_view expression) {
  PendingCall call;
  if (!Connected()) {
    call.failure_ = ErrNotConnected;
    return call;
  }
  int64_t id = msgID_.fetch_add(1, std::memory_order_relaxed) + 1;
  auto quoted = quoteJson(expression);
  if (!quoted) {
    call.failure_ = quoted.error();
    return call;
  }
  std::string params;
  params.reserve(quoted->size() + 80);
  params += "{\"expression\":";
  params += *quoted;
  params += ",\"returnByValue\":true,\"awaitPromise\":true,\"timeout\":30000}";
  call = start(id, "Runtime.evaluate", params);
  call.evaluation_ = true;
  return call;
}

Result<std::string> Client::EvaluateString(std::string_view expression) {
  auto value = Evaluate(Context::withTimeout(kEvaluateTimeout), expression);
  if (!value) return fail(value.error());
  return evaluatedString(*value);
}

Result<bool> Client::EvaluateBool(std::string_view expression) {
  auto value = Evaluate(Context::withTimeout(kEvaluateTimeout), expression);
  if (!value) return fail(value.error());
  return evaluatedBool(*value);
}

Result<std::string> Client::AddScriptOnNewDocument(std::string_view source) {
  auto result = SendTimeout("Page.addScriptToEvaluateOnNewDocument", {{"source", source}});
  if (!result) return fail(result.error());
  std::string identifier;
  bool valid = rawjson::forEachMember(*result, [&](std::string_view key, std::string_view value) {
    if (rawjson::keyIs(key, "identifier")) identifier = rawjson::asString(value).value_or(std::string());
    return true;
  });
  return valid ? identifier : std::string();
}

Result<void> Client::Navigate(std::string_view url) {
  auto result = SendTimeout("Page.navigate", {{"url", url}});
  if (!result) return fail(result.error());
  return {};
}

void Client::OnInline(std::string_view method, EventHandler handler) {
  std::unique_lock lock(mu_);
  auto& slot = inlineEvents_[std::string(method)];
  auto list = slot ? std::make_shared<std::vector<EventHandler>>(*slot) : std::make_shared<std::vector<EventHandler>>();
  list->push_back(std::move(handler));
  slot = std::move(list);
}

void Client::On(std::string_view method, EventHandler handler) {
  auto queue = std::make_shared<HandlerQueue>(pool_, std::string(method), std::move(handler), limits_);
  std::unique_lock lock(mu_);
  auto& slot = events_[std::string(method)];
  auto list = slot ? std::make_shared<HandlerList>(*slot) : std::make_shared<HandlerList>();
  list->push_back(std::move(queue));
  slot = std::move(list);
}

}  // namespace vn::cdp
