#pragma once
// The one thread that writes every task log's queued lines. Logs with lines waiting take
// turns, one line each, so a chatty account cannot hold back the others.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vn::pagelog {

class Log;

class Writer {
 public:
  // Started on first use, never ends: logs open and close for as long as the program runs.
  static Writer& shared();

  // The log has lines waiting and is not in line yet.
  void schedule(Log* log);

 private:
  Writer();
  void run();

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Log*> waiting_;
};

}  // namespace vn::pagelog
