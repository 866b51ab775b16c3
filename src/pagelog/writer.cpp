#include "pagelog/writer.h"

#include <thread>

#include "pagelog/log.h"

namespace vn::pagelog {

Writer& Writer::shared() {
  // Never destroyed: a log may still be closing while static objects go away at exit.
  static Writer* writer = new Writer;
  return *writer;
}

Writer::Writer() {
  std::thread([this] { run(); }).detach();
}

void Writer::schedule(Log* log) {
  {
    std::lock_guard lk(mu_);
    waiting_.push_back(log);
  }
  ready_.notify_one();
}

void Writer::run() {
  for (;;) {
    Log* log = nullptr;
    {
      std::unique_lock lk(mu_);
      ready_.wait(lk, [&] { return !waiting_.empty(); });
      log = waiting_.front();
      waiting_.pop_front();
    }
    // A log stays open until it has nothing left in line, so it is alive here.
    if (log->writeOne()) schedule(log);
  }
}

}  // namespace vn::pagelog
