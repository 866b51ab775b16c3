#pragma once
// A DevTools page endpoint on 127.0.0.1 that a test scripts: it accepts one WebSocket client,
// records every message the client sends, lets a responder answer commands, and can push any
// text (events, garbage) or drop the connection at any moment. All its work runs on one
// thread of its own; the responder runs there too.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace vn::testsupport {

class FakeCdpPeer {
 public:
  // Called for each command (a message that parses as JSON); may call reply()/send().
  using Responder = std::function<void(const nlohmann::json& command, FakeCdpPeer& peer)>;

  // Without a responder every command is answered with an empty result object.
  explicit FakeCdpPeer(Responder responder = nullptr);
  ~FakeCdpPeer();
  FakeCdpPeer(const FakeCdpPeer&) = delete;
  FakeCdpPeer& operator=(const FakeCdpPeer&) = delete;

  // ws://127.0.0.1:<port>/devtools/page/FAKE
  std::string url() const;
  int port() const;

  // Queue one text message to the client (any thread; messages keep their order).
  void send(std::string text);
  void reply(int64_t id, const nlohmann::json& result);
  void replyError(int64_t id, int64_t code, const std::string& message);
  // Closes the TCP connection without a closing handshake, like a crashed browser.
  void drop();
  // Starts the closing handshake; waitForDisconnect() then tells when it has completed.
  void closeHandshake();
  // Sends a ping; pongs() records what comes back.
  void ping(std::string payload);
  // Stops taking messages off the socket after the one being read (or the first one, when
  // none has come yet), with a small receive window (so that the client's writes back up),
  // and takes them again.
  void holdReading();
  void resumeReading();

  // Every message received so far, as text.
  std::vector<std::string> received() const;
  // The `method` of every received command, in order.
  std::vector<std::string> methods() const;
  // Waits until at least n messages have arrived; false on timeout.
  bool waitForReceived(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the client is gone (closed or dropped); false on timeout.
  bool waitForDisconnect(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The payloads of the pongs received so far.
  std::vector<std::string> pongs() const;
  // Whether the closing handshake completed without an error (after waitForDisconnect).
  bool closedCleanly() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vn::testsupport
