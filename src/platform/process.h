#pragma once
// A child process started without a shell: argument vector, inherited environment and working
// directory, standard input empty, standard output and error discarded or kept (of standard
// error only the newest 64 KiB: a browser may write to it for days).
// One thread watches every child (platform/child_watcher.h): it reaps them and reads their
// output. Kills act only while the child is not yet reaped, so a recycled process id is never
// signalled.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vn::platform {

struct SpawnRequest {
  // A path, or a bare name looked up in PATH.
  std::string executable{};
  // The arguments after the program name.
  std::vector<std::string> args{};
  // Keep the newest 64 KiB of the child's standard error for stderrText().
  bool captureStderr = false;
  // Keep all of the child's standard output for stdoutText(); otherwise it is discarded.
  bool captureStdout = false;
  // The child must not outlive this program, even when the program crashes or is killed.
  // Linux: parent-death signal, applied at start. Windows: takes effect with bindJob().
  bool dieWithProgram = false;
  // Windows: no console window (CREATE_NO_WINDOW, hidden). Ignored elsewhere.
  bool hideWindow = false;
};

class ChildState;

struct ExitStatus {
  int code = -1;          // exit code of a normal exit; -1 when it ended by a signal or unknown
  int signal = 0;         // the signal that ended it (Linux)
  std::string waitError;  // set when the status could not be collected

  bool success() const { return code == 0 && signal == 0 && waitError.empty(); }
  // "exit status 3", "signal: killed"; empty for success.
  std::string describe() const;
};

class Process {
 public:
  struct Impl;

  // Returns once the child runs the new program (or has failed to).
  static Result<std::shared_ptr<Process>> start(const SpawnRequest& request);

  // `state` is the child's output and exit, kept alike on every platform; `impl` the rest.
  Process(std::shared_ptr<Impl> impl, std::shared_ptr<ChildState> state);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const;

  // Puts the child, and everything it starts, into a kill-on-close job owned by this
  // program alone. Linux: the child's process group, to which the parent-death binding was
  // already applied at start.
  Result<void> bindJob();
  // Ends every process of the job; idempotent. A job is also closed when its main process
  // exits, which ends whatever that process left behind.
  void closeJob();

  // Ends the process and all of its descendants, like "taskkill /T /F".
  void killTree();
  // Ends the process itself; success when it had already ended.
  Result<void> terminate();

  // True once the child has been reaped.
  bool exited() const;
  // Blocks until the child has been reaped and its captured output read to the end (or for a
  // moment longer when descendants keep it open).
  ExitStatus wait();
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
  // Calls done once wait() would return, on the thread that watches children, or at once on
  // this thread when the child is already done. done must be short and must not wait for
  // another child: every child's exit is handled on that one thread.
  void whenDone(std::function<void()> done);

  std::string stderrText() const;
  std::string stdoutText() const;

 private:
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<ChildState> state_;
};

}  // namespace vn::platform
