#pragma once
// Requests to end the program that arrive as signals: SIGTERM (a desktop session that ends,
// kill, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away).
// The handler only writes the signal's number into a socket pair; the shell's event loop reads
// it and calls back on its own thread, where anything may be done.
#include <functional>
#include <memory>
#include <string>

namespace vn::app {

class QuitSignals {
 public:
  // Create on the shell's thread; onQuit gets the signal's name ("SIGTERM") once the event loop
  // runs. Until then a signal waits in the socket instead of ending the program.
  explicit QuitSignals(std::function<void(const std::string& signalName)> onQuit);
  // Puts the signals' earlier handling back.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vn::app
