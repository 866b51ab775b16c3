#pragma once
// One thread for every started child: it waits for the children's exits and reads the output
// captured from them, so that a running child costs no thread of its own. Handlers run on
// that thread, one at a time: they must be short and must never wait for another child.
#include <chrono>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace vn::platform {

class ChildWatcher {
 public:
#ifdef _WIN32
  using Handle = void*;  // a process handle (SYNCHRONIZE) or an overlapped pipe's read end
#else
  using Handle = int;  // a pidfd or a pipe's read end
#endif
  using Chunk = std::function<void(std::string_view bytes)>;
  using Done = std::function<void()>;

  // Started on first use, never ends: children are watched for as long as the program runs.
  static ChildWatcher& shared();

  // Calls exited once the process the handle names has ended. Takes the handle, and closes
  // it when the watch cannot start.
  Result<void> watchExit(Handle process, Done exited);
  // Hands every piece read from the pipe to chunk, then calls ended at its end or on a read
  // failure. Takes the handle, and closes it when the watch cannot start.
  Result<void> readPipe(Handle pipe, Chunk chunk, Done ended);
  // Calls due once the delay has passed.
  void after(std::chrono::milliseconds delay, Done due);

  struct Loop;

 private:
  explicit ChildWatcher(Loop& loop) : loop_(loop) {}
  Loop& loop_;
};

}  // namespace vn::platform
