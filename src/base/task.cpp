#include "base/task.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/last_catch.h"
#include "base/log.h"

namespace vn {

namespace {

struct Counter {
  std::mutex mu;
  std::condition_variable idle;
  size_t running = 0;
};

Counter& counter() {
  static auto* c = new Counter;  // immortal: tasks may still end during static destruction
  return *c;
}

void finished() {
  auto& c = counter();
  std::lock_guard lk(c.mu);
  if (--c.running == 0) c.idle.notify_all();
}

}  // namespace

void runTask(std::string_view what, std::function<void()> fn) {
  auto& c = counter();
  {
    std::lock_guard lk(c.mu);
    ++c.running;
  }
  try {
    std::thread([name = std::string(what), fn = std::move(fn)]() mutable {
      guarded(name, fn);
      // What the task holds (often the last reference to its owner) goes before it counts
      // as finished, so a waiter never sees "idle" while a destructor still runs.
      fn = nullptr;
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    logf("[app] {} 无法启动: {}", what, e.what());
    finished();
  }
}

size_t runningTasks() {
  auto& c = counter();
  std::lock_guard lk(c.mu);
  return c.running;
}

bool waitForTasks(std::chrono::milliseconds timeout) {
  auto& c = counter();
  std::unique_lock lk(c.mu);
  return c.idle.wait_for(lk, timeout, [&] { return c.running == 0; });
}

}  // namespace vn
