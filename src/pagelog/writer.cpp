#include "pagelog/writer.h"

#include <thread>


namespace vn::pagelog {

Writer& Writer::shared() {
  // Never destroyed: a log may still be closing while static objects go away at exit.
  static Writer* writer = new Writer;
  return *writer;
}

Writer::Writer() {
  std::thread([this] { run(); }).detach();
}

void Writer::schedule(Source* source) {
  {
    std::lock_guard lk(mu_);
    waiting_.push_back(source);
  }
  ready_.notify_one();
}

void Writer::run() {
  for (;;) {
    Source* source = nullptr;
    {
      std::unique_lock lk(mu_);
      ready_.wait(lk, [&] { return !waiting_.empty(); });
      source = waiting_.front();
      waiting_.pop_front();
    }
    // A source stays alive until it has nothing left in line, so it is alive here.
    if (source->writeOne()) schedule(source);
  }
}

}  // namespace vn::pagelog
