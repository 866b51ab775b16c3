#pragma once
// A stand-in for a browser's DevTools endpoint on 127.0.0.1, for tests and benchmarks that
// need many page targets without a browser each: N page targets listed by /json/list (and
// /json/version), each a WebSocket that answers the commands an account's start and watches
// send (Page/Runtime/Network.enable, Page.addScriptToEvaluateOnNewDocument, Page.navigate and
// Runtime.evaluate with an empty or a set scene string; anything else gets `{}`), and, once
// Network.enable has come, pushes Network.webSocketFrameReceived events at a set rate with
// game-frame-sized Base64 payloads. Any number of clients per target. All of it runs on one
// thread of its own.
#include <cstddef>
#include <memory>
#include <string>

namespace vn::testsupport {

class DevtoolsStandin {
 public:
  struct Options {
    int targets = 1;
    double framesPerSecond = 0;  // per connection, after Network.enable
    std::string scene;           // Runtime.evaluate's value: "" for undefined
  };
  struct Counts {
    size_t connections = 0;  // WebSocket clients accepted so far
    size_t open = 0;         // of them still connected
    size_t commands = 0;     // answered
    size_t frames = 0;       // frame events sent
  };

  explicit DevtoolsStandin(Options options);
  ~DevtoolsStandin();
  DevtoolsStandin(const DevtoolsStandin&) = delete;
  DevtoolsStandin& operator=(const DevtoolsStandin&) = delete;

  int port() const;
  // ws://127.0.0.1:<port>/devtools/page/<id> of target `index` (from 0).
  std::string pageURL(int index) const;

  void setScene(std::string scene);
  // Applies to frames sent from now on, on every connection.
  void setFrameRate(double perSecond);
  // Drops every WebSocket connection without a closing handshake, like a crashed browser.
  void dropAll();

  Counts counts() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vn::testsupport
