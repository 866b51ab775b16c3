#pragma once
// The one thread that serves every DevTools connection of the process: an Asio io_context
// whose thread reads, writes and hands out replies and events for all sockets.
//
// Wake-ups are what a busy controller pays for, far more than the work per message. So the
// loop reads at once only while somebody waits for a reply (or a handshake is under way);
// otherwise, after handling what woke it, it pauses for the gathering interval and then takes
// everything that arrived on all connections meanwhile in one turn. Work posted from other
// threads (commands to write, connections to close) ends a pause at once.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vn::cdp {

class EventLoop {
 public:
  static constexpr auto kGatherInterval = std::chrono::milliseconds(20);
  // How long the loop stays awake after handing out a reply, for the caller's next command.
  static constexpr auto kFollowUpSpin = std::chrono::microseconds(50);

  explicit EventLoop(std::chrono::milliseconds gather = kGatherInterval);
  // Stops the thread; handlers not yet run are dropped with the io_context. Every socket of
  // the loop must be gone before.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The process-wide loop, started on first use and kept until the process ends.
  static EventLoop& shared();

  boost::asio::io_context& io() { return io_; }
  bool inLoopThread() const { return std::this_thread::get_id() == threadId_; }

  // Runs the handler on the loop soon, without waiting for a gathering pause to end.
  template <class Handler>
  void post(Handler&& handler) {
    boost::asio::post(io_, std::forward<Handler>(handler));
    kick();
  }

  // While at least one hold is taken, the loop reads without pausing.
  void holdPrompt();
  void releasePrompt();

 private:
  void run();
  void kick();

  boost::asio::io_context io_;
  const std::chrono::milliseconds gather_;
  std::atomic<int> prompt_{0};
  std::atomic<uint64_t> released_{0};
  std::mutex mu_;
  std::condition_variable resume_;
  bool kicked_ = false;
  bool stopping_ = false;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace vn::cdp
