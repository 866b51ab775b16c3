#pragma once
// What every platform keeps of a started child once it runs: the output captured from it,
// its exit status, the waits for both, and who is told when the child is done. The platform
// code feeds it from the shared child watcher (platform/child_watcher.h).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_watcher.h"
#include "platform/process.h"
#include "platform/process_output_tail.h"

namespace vn::platform {

class ChildState {
 public:
  enum class Stream { Stdout, Stderr };

  // How long, after the child exited, the wait keeps reading output that descendants still
  // hold open.
  static constexpr std::chrono::seconds kDrainAfterExit{1};

  // How many captured streams the exit has to wait for; set before they are watched.
  void expectStreams(int count);
  // Keeps bytes read from a captured stream.
  void append(Stream which, std::string_view bytes);
  // A captured stream's source has been closed.
  void streamEnded();

  // Records the exit and wakes exited() callers. The child is done once its captured streams
  // have ended too; true when some are still open, and the caller then calls stopDraining
  // kDrainAfterExit later.
  bool recordExit(ExitStatus status);
  // Gives up on output that descendants keep open: the child is done now.
  void stopDraining();

  // Runs done once the child is done (exited, output read or given up on): on the thread
  // that brings that about, or at once on this thread when it already is.
  void whenDone(std::function<void()> done);

  bool exited() const;
  ExitStatus wait();
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
  std::string stderrText() const;
  std::string stdoutText() const;

 private:
  // Marks the child done once it is, and runs the callbacks waiting for that.
  void settle(bool giveUpDrain);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
  int openStreams_ = 0;  // capture sources not yet closed
  bool done_ = false;    // exited, and captured output read out (or given up on)
  ExitStatus status_;
  OutputTail stderrTail_;
  std::string stdoutText_;
  std::vector<std::function<void()>> whenDone_;
};

// Has the shared watcher read a captured stream of the child into state.
Result<void> watchOutput(const std::shared_ptr<ChildState>& state, ChildWatcher::Handle pipe, ChildState::Stream which);
// Records the exit; should descendants keep output open, gives up on it a moment later.
void finishChild(const std::shared_ptr<ChildState>& state, ExitStatus status);

}  // namespace vn::platform
