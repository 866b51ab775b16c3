#pragma once
// What every platform keeps of a started child once it runs: the output captured from it,
// its exit status, and the wait for both. The platform code feeds it from one reader thread
// per captured stream and one exit watcher.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/process_output_tail.h"

namespace vn::platform {

class ChildState {
 public:
  enum class Stream { Stdout, Stderr };
  // Fills `buffer` with up to `size` bytes; the count read, 0 at the end, negative on failure.
  using ReadChunk = std::function<long(char* buffer, size_t size)>;

  // How many captured streams the exit has to wait for; set before their readers start.
  void expectStreams(int count);
  // Keeps what `read` yields for the stream, until its end or a failure.
  void capture(Stream which, const ReadChunk& read);
  // A captured stream's source has been closed.
  void streamEnded();

  // Records the exit (waking exited() callers), then lets wait() return once the captured
  // streams have ended, or a moment later when descendants keep them open.
  void finish(ExitStatus status);

  bool exited() const;
  ExitStatus wait();
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
  std::string stderrText() const;
  std::string stdoutText() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool exited_ = false;
  int openStreams_ = 0;    // capture sources not yet closed
  bool finished_ = false;  // exited, and captured output read out (or given up on)
  ExitStatus status_;
  OutputTail stderrTail_;
  std::string stdoutText_;
};

}  // namespace vn::platform
