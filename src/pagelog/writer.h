#pragma once
// The one thread that writes every per-account file's queued lines (task logs, event
// journals). Sources with lines waiting take turns, one line each, so a chatty account
// cannot hold back the others.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vn::pagelog {

class Writer {
 public:
  // A queue of lines for the writer to drain. It stays alive while it is in line: its owner
  // waits for the last line to be written before it goes away.
  class Source {
   public:
    // On the writer thread: writes the oldest queued line; true when more are waiting, and
    // the source then stays in line.
    virtual bool writeOne() = 0;

   protected:
    ~Source() = default;
  };

  // Started on first use, never ends: logs open and close for as long as the program runs.
  static Writer& shared();

  // The source has lines waiting and is not in line yet.
  void schedule(Source* source);

 private:
  Writer();
  void run();

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Source*> waiting_;
};

}  // namespace vn::pagelog
