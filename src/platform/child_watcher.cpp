#include "platform/child_watcher.h"

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#include <signal.h>
#include <unistd.h>
#endif

#include "base/last_catch.h"

namespace vn::platform {

namespace asio = boost::asio;

namespace {

#ifdef _WIN32
using ExitHandle = asio::windows::object_handle;
using PipeHandle = asio::windows::stream_handle;
#else
using ExitHandle = asio::posix::stream_descriptor;  // a pidfd reads as ready once the process ends
using PipeHandle = asio::posix::stream_descriptor;
#endif

void closeHandle(ChildWatcher::Handle h) {
#ifdef _WIN32
  ::CloseHandle(h);
#else
  ::close(h);
#endif
}

// A handler that throws must not end the loop that every child depends on.
template <class F>
void runGuarded(F&& f) {
  guarded("子进程输出处理", std::forward<F>(f));
}

struct PipeReader : std::enable_shared_from_this<PipeReader> {
  PipeReader(asio::io_context& io, ChildWatcher::Handle h, ChildWatcher::Chunk c, ChildWatcher::Done e)
      : pipe(io, h), chunk(std::move(c)), ended(std::move(e)) {}

  void readNext() {
    pipe.async_read_some(asio::buffer(buffer), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
      if (n > 0) {
        std::string_view bytes(self->buffer.data(), n);
        runGuarded([&] { self->chunk(bytes); });
      }
      // End of file, a broken pipe, or a failure: either way nothing more will come.
      if (ec) {
        boost::system::error_code ignored;
        self->pipe.close(ignored);
        runGuarded(self->ended);
        return;
      }
      self->readNext();
    });
  }

  PipeHandle pipe;
  ChildWatcher::Chunk chunk;
  ChildWatcher::Done ended;
  std::array<char, 8192> buffer{};
};

}  // namespace

struct ChildWatcher::Loop {
  Loop() {
#ifndef _WIN32
    // Signals belong to the program's own threads; the new thread inherits the mask in force
    // while it is created.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
    std::thread([this] {
      // Handlers are guarded; a failure here is Asio itself. Keep serving the others.
      while (!guarded("子进程监视", [&] { io.run(); })) {
      }
    }).detach();
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  }

  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

ChildWatcher& ChildWatcher::shared() {
  // Never destroyed: children may still be watched while static objects go away at exit.
  static ChildWatcher* watcher = new ChildWatcher(*new Loop);
  return *watcher;
}

Result<void> ChildWatcher::watchExit(Handle process, Done exited) {
  std::shared_ptr<ExitHandle> handle;
  try {
    handle = std::make_shared<ExitHandle>(loop_.io, process);
  } catch (const boost::system::system_error& e) {
    closeHandle(process);
    return failf("watch exit: {}", e.what());
  }
#ifdef _WIN32
  handle->async_wait([handle, exited = std::move(exited)](boost::system::error_code) mutable {
#else
  handle->async_wait(ExitHandle::wait_read, [handle, exited = std::move(exited)](boost::system::error_code) mutable {
#endif
    boost::system::error_code ignored;
    handle->close(ignored);
    runGuarded(exited);
  });
  return {};
}

Result<void> ChildWatcher::readPipe(Handle pipe, Chunk chunk, Done ended) {
  std::shared_ptr<PipeReader> reader;
  try {
    reader = std::make_shared<PipeReader>(loop_.io, pipe, std::move(chunk), std::move(ended));
  } catch (const boost::system::system_error& e) {
    closeHandle(pipe);
    return failf("watch output: {}", e.what());
  }
  reader->readNext();
  return {};
}

void ChildWatcher::after(std::chrono::milliseconds delay, Done due) {
  auto timer = std::make_shared<asio::steady_timer>(loop_.io, delay);
  timer->async_wait([timer, due = std::move(due)](boost::system::error_code) mutable { runGuarded(due); });
}

}  // namespace vn::platform
