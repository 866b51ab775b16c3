#include "platform/linux/process_launcher.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/last_catch.h"

namespace vn::platform::linux_impl {

namespace {

class Launcher {
 public:
  Launcher() {
    // The thread inherits the creating thread's mask: block everything while creating it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread([this] { loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void run(const std::function<void()>& task) {
    Job job{&task};
    std::unique_lock lk(mu_);
    queue_.push_back(&job);
    wake_.notify_one();
    done_.wait(lk, [&] { return job.done; });
  }

 private:
  struct Job {
    const std::function<void()>* task;
    bool done = false;
  };

  void loop() {
    std::unique_lock lk(mu_);
    while (true) {
      wake_.wait(lk, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      lk.unlock();
      // Tasks report through their own captures; the thread must survive any of them.
      guarded("启动进程", *job->task);
      lk.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
};

}  // namespace

void runOnLauncherThread(const std::function<void()>& task) {
  // Never destroyed: the thread must outlive every child, i.e. live as long as the process.
  static Launcher* launcher = new Launcher;
  launcher->run(task);
}

}  // namespace vn::platform::linux_impl
