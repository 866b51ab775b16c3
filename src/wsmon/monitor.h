#pragma once
// Watches one account's game WebSocket traffic through the page's DevTools Network events:
// keeps the newest frames, counts inbound frames per command, remembers when the last inbound
// frame and the last socket closure were seen, and hands frames to per-command subscribers.
// It also follows which socket is the game connection, and tells when that one dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "wsmon/frame.h"
#include "wsmon/game_socket.h"

namespace vn::cdp {
class Client;
}

namespace vn::wsmon {

class Monitor : public std::enable_shared_from_this<Monitor> {
 public:
  using Subscriber = std::function<void(const Frame&)>;
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr int kDefaultMaxFrames = 500;
  // How long the game has, after its connection closed, to open a new one by itself before
  // the close counts as a drop.
  static constexpr auto kGameSocketGrace = std::chrono::seconds(5);

  // Frames are stamped with the clock's time (default: the process-wide vn::clock()), so the
  // silence the link watch measures runs on the same time line as its ticks.
  explicit Monitor(int maxFrames = kDefaultMaxFrames, std::shared_ptr<TimeSource> clock = nullptr);
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Subscribes to the client's WebSocket events. The handlers hold the monitor weakly, so the
  // monitor must be owned by a shared_ptr; call once, before the page navigates.
  void Attach(cdp::Client& client);

  // Adds a subscriber for one command. Subscribers run outside the monitor's lock (they may
  // call back into it), possibly concurrently with each other, and receive frames of both
  // directions: on the shared event pool for frames from an attached client, on the calling
  // thread for the entry points below. One that throws is skipped; the others still run.
  void On(int32_t cmd, Subscriber subscriber);

  // Calls handler when the game connection closed and the game opened no new one within
  // kGameSocketGrace (nor loaded a new document), once per such drop, on the clock's timer
  // thread: a handler with slow work hands it to a task.
  void OnGameSocketLost(std::function<void()> handler);

  // The newest n frames, oldest first; n <= 0 or beyond the history gives all of it.
  std::vector<Frame> Recent(int n) const;
  // Inbound frames seen per command since the monitor was made (not bounded by the history).
  std::unordered_map<int32_t, int64_t> Stats() const;
  // Frames in the history now (at most the bound), not the number ever seen.
  int Total() const;
  // nullopt until the first inbound frame / socket closure.
  std::optional<TimePoint> LastInboundAt() const;
  std::optional<TimePoint> LastClosedAt() const;

  // Event entry points, taking the raw JSON text of the event's params.
  void onFrameReceived(std::string_view params);
  void onFrameSent(std::string_view params);
  // Params of "Network.webSocketClosed"; the socket's id is looked at only to follow the
  // game connection.
  void onSocketClosed(std::string_view params = {});
  // Params of "Network.webSocketCreated" and "Page.frameNavigated".
  void onSocketCreated(std::string_view params);
  void onFrameNavigated(std::string_view params);

  // Records one binary game message of the given direction (kDirIn / kDirOut).
  void processBytes(std::string_view message, std::string_view dir);

 private:
  // How subscribers get a recorded frame: right here, or on the shared event pool.
  enum class Delivery { Here, OnPool };
  void handleFrameEvent(std::string_view params, std::string_view dir, Delivery delivery);
  // True when the message was a game frame.
  bool recordBytes(std::string_view message, std::string_view dir, Delivery delivery);
  void noteGameSocket(std::string_view requestId);
  void confirmDrop(uint64_t drop);
  void record(Frame frame, Delivery delivery);

  const size_t maxFrames_;
  const std::shared_ptr<TimeSource> clock_;
  mutable std::shared_mutex mu_;
  // Ring buffer, filled up to maxFrames_; once full, oldest_ is where the next frame goes.
  std::vector<Frame> frames_;
  size_t oldest_ = 0;
  // Lists are replaced whole on On(), so a delivery keeps a stable snapshot without copying.
  std::unordered_map<int32_t, std::shared_ptr<const std::vector<Subscriber>>> subs_;
  std::unordered_map<int32_t, int64_t> stats_;
  std::atomic<int64_t> lastInbound_{0};
  std::atomic<int64_t> lastClosed_{0};

  // Guards the follower and the lost handlers; never held while a handler runs.
  std::mutex socketMu_;
  GameSocketFollower follower_;
  std::vector<std::function<void()>> lostHandlers_;
};

}  // namespace vn::wsmon
