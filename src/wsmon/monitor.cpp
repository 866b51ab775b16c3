#include "wsmon/monitor.h"

#include <cassert>
#include <mutex>
#include <string>
#include <utility>

#include "base/last_catch.h"
#include "base/time.h"
#include "cdp/client.h"
#include "cdp/event_pool.h"
#include "wsmon/frame_event.h"

namespace vn::wsmon {

namespace {

std::optional<Monitor::TimePoint> timeOf(int64_t unixMs) {
  if (unixMs <= 0) return std::nullopt;
  return fromUnixMs(unixMs);
}

}  // namespace

Monitor::Monitor(int maxFrames, std::shared_ptr<TimeSource> clock)
    : maxFrames_(static_cast<size_t>(maxFrames)), clock_(clock ? std::move(clock) : vn::clock()) {
  assert(maxFrames > 0);
}

void Monitor::Attach(cdp::Client& client) {
  std::weak_ptr<Monitor> self = weak_from_this();
  assert(!self.expired() && "Attach needs a Monitor owned by a shared_ptr");
  // Weak: the client may outlive the account's monitor, and a subscriber of the monitor may
  // hold the client.
  // Every frame of every account comes by here, and decoding and recording one is quicker than
  // handing it to another thread: that part runs on the connection's read loop. Subscribers
  // may do slow things (or wait for a command of this very connection), so they get their
  // frames on the shared event pool.
  client.OnInline("Network.webSocketFrameReceived", [self](std::string_view params) {
    if (auto m = self.lock()) m->handleFrameEvent(params, kDirIn, Delivery::OnPool);
  });
  client.OnInline("Network.webSocketFrameSent", [self](std::string_view params) {
    if (auto m = self.lock()) m->handleFrameEvent(params, kDirOut, Delivery::OnPool);
  });
  // On the loop as well: which socket is the game's depends on the order of its frames,
  // openings and closes, which only the loop sees as they came.
  client.OnInline("Network.webSocketClosed", [self](std::string_view params) {
    if (auto m = self.lock()) m->onSocketClosed(params);
  });
  client.OnInline("Network.webSocketCreated", [self](std::string_view params) {
    if (auto m = self.lock()) m->onSocketCreated(params);
  });
  client.OnInline("Page.frameNavigated", [self](std::string_view params) {
    if (auto m = self.lock()) m->onFrameNavigated(params);
  });
}

void Monitor::On(int32_t cmd, Subscriber subscriber) {
  std::unique_lock lk(mu_);
  auto& list = subs_[cmd];
  auto next = list ? std::make_shared<std::vector<Subscriber>>(*list) : std::make_shared<std::vector<Subscriber>>();
  next->push_back(std::move(subscriber));
  list = std::move(next);
}

std::vector<Frame> Monitor::Recent(int n) const {
  std::shared_lock lk(mu_);
  size_t total = frames_.size();
  size_t want = (n <= 0 || static_cast<size_t>(n) > total) ? total : static_cast<size_t>(n);
  std::vector<Frame> out;
  out.reserve(want);
  for (size_t k = total - want; k < total; ++k) out.push_back(frames_[(oldest_ + k) % total]);
  return out;
}

std::unordered_map<int32_t, int64_t> Monitor::Stats() const {
  std::shared_lock lk(mu_);
  return stats_;
}

int Monitor::Total() const {
  std::shared_lock lk(mu_);
  return static_cast<int>(frames_.size());
}

std::optional<Monitor::TimePoint> Monitor::LastInboundAt() const { return timeOf(lastInbound_.load()); }
std::optional<Monitor::TimePoint> Monitor::LastClosedAt() const { return timeOf(lastClosed_.load()); }

void Monitor::onFrameReceived(std::string_view params) { handleFrameEvent(params, kDirIn, Delivery::Here); }
void Monitor::onFrameSent(std::string_view params) { handleFrameEvent(params, kDirOut, Delivery::Here); }
void Monitor::OnGameSocketLost(std::function<void()> handler) {
  std::lock_guard lk(socketMu_);
  lostHandlers_.push_back(std::move(handler));
}

void Monitor::onSocketClosed(std::string_view params) {
  lastClosed_.store(clock_->nowUnixMs());
  std::optional<uint64_t> drop;
  {
    std::lock_guard lk(socketMu_);
    drop = follower_.closed(socketEventOf(params).requestId);
  }
  if (!drop) return;
  (void)clock_->after(kGameSocketGrace, [weak = weak_from_this(), drop = *drop] {
    if (auto m = weak.lock()) m->confirmDrop(drop);
  });
}

void Monitor::onSocketCreated(std::string_view params) {
  auto event = socketEventOf(params);
  std::lock_guard lk(socketMu_);
  follower_.opened(event.requestId, event.url);
}

void Monitor::onFrameNavigated(std::string_view params) {
  if (!isMainFrameNavigation(params)) return;
  std::lock_guard lk(socketMu_);
  follower_.navigated();
}

void Monitor::noteGameSocket(std::string_view requestId) {
  if (requestId.empty()) return;
  std::lock_guard lk(socketMu_);
  follower_.gameFrame(requestId);
}

void Monitor::confirmDrop(uint64_t drop) {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lk(socketMu_);
    if (!follower_.dropStands(drop)) return;
    handlers = lostHandlers_;
  }
  for (const auto& handler : handlers) guarded("游戏连接断开处理", [&] { handler(); });
}

void Monitor::handleFrameEvent(std::string_view params, std::string_view dir, Delivery delivery) {
  // Every frame of every account passes here; one buffer per delivering thread saves an
  // allocation per frame.
  // A rare huge message does not get to keep its buffer on the thread.
  constexpr size_t kKeepBufferUpTo = 1 << 20;
  thread_local std::string message;
  thread_local std::string requestId;
  if (binaryMessageOf(params, message, &requestId) && recordBytes(message, dir, delivery)) noteGameSocket(requestId);
  if (message.capacity() > kKeepBufferUpTo) message = std::string();
}

void Monitor::processBytes(std::string_view message, std::string_view dir) {
  (void)recordBytes(message, dir, Delivery::Here);
}

bool Monitor::recordBytes(std::string_view message, std::string_view dir, Delivery delivery) {
  auto frame = decodeFrame(message, dir, clock_->nowUnixMs());
  if (!frame) return false;
  record(std::move(*frame), delivery);
  return true;
}

void Monitor::record(Frame frame, Delivery delivery) {
  const bool inbound = frame.Dir == kDirIn;
  const int64_t at = frame.At;
  std::shared_ptr<const std::vector<Subscriber>> subscribers;
  Frame evicted;  // freed after the lock is released
  {
    std::unique_lock lk(mu_);
    if (auto it = subs_.find(frame.Cmd); it != subs_.end()) subscribers = it->second;
    if (inbound) ++stats_[frame.Cmd];
    // The history takes the frame itself unless subscribers still need it below.
    Frame stored;
    if (subscribers) stored = frame;
    else stored = std::move(frame);
    if (frames_.size() < maxFrames_) {
      frames_.push_back(std::move(stored));
    } else {
      evicted = std::exchange(frames_[oldest_], std::move(stored));
      oldest_ = (oldest_ + 1) % maxFrames_;
    }
  }
  if (inbound) lastInbound_.store(at);
  if (!subscribers) return;
  auto deliver = [](const std::vector<Subscriber>& list, const Frame& f) {
    for (const Subscriber& subscriber : list) {
      // A faulty subscriber must not cost the others their frame.
      guarded("帧订阅处理", [&] { subscriber(f); });
    }
  };
  if (delivery == Delivery::Here) {
    deliver(*subscribers, frame);
    return;
  }
  cdp::EventPool::shared().post(
      [deliver, subscribers = std::move(subscribers), frame = std::move(frame)] { deliver(*subscribers, frame); });
}

}  // namespace vn::wsmon
