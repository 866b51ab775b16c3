#pragma once
// Pressure on the descriptor table of the test process, for the gateway's limits: a lowered
// limit of open files (put back at the end), the process's CPU time, and a flood of idle
// loopback connections held by a child process, so that only the server's side of each
// connection counts against the test process's table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vn::intel::testing {

// The number the next open file would get: every descriptor below it is in use.
inline int lowestFreeDescriptor() {
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd;
}

// Lowers the soft limit of open files for the guard's lifetime.
class LoweredFileLimit {
 public:
  explicit LoweredFileLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~LoweredFileLimit() { restore(); }
  LoweredFileLimit(const LoweredFileLimit&) = delete;
  LoweredFileLimit& operator=(const LoweredFileLimit&) = delete;

  bool ok() const { return ok_; }
  void restore() {
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    ok_ = false;
  }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// User and system CPU time of the whole process.
inline std::chrono::microseconds processCpuTime() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// A child process that, once told to go, connects `count` times to 127.0.0.1:port from the
// source addresses 127.0.0.2 … 127.0.0.(1 + peers) in turn, sends nothing and holds the
// connections until the guard ends.
class ChildConnections {
 public:
  ChildConnections(uint16_t port, int count, int peers) {
    int go[2], ready[2];
    if (::pipe2(go, O_CLOEXEC) != 0) return;
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ::close(go[0]);
      ::close(go[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only what is safe after a fork of a threaded process from here on.
      ::dup2(go[0], STDIN_FILENO);
      ::dup2(ready[1], STDOUT_FILENO);
      ::close_range(3, ~0U, 0);
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) != 1) ::_exit(1);
      int connected = 0;
      for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002u + static_cast<uint32_t>(i % peers));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
          ++connected;
        }
      }
      if (::write(STDOUT_FILENO, &connected, sizeof connected) != sizeof connected) ::_exit(1);
      while (::read(STDIN_FILENO, &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    go_ = go[1];
    ready_ = ready[0];
    if (pid_ < 0) end();
  }
  ~ChildConnections() { end(); }
  ChildConnections(const ChildConnections&) = delete;
  ChildConnections& operator=(const ChildConnections&) = delete;

  bool started() const { return pid_ > 0; }
  // Tells the child to connect and waits until it has; the number of connections it made, or
  // -1 when it did not answer within the timeout.
  int connect(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const char byte = 1;
    if (::write(go_, &byte, 1) != 1) return -1;
    pollfd p{ready_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return -1;
    int connected = -1;
    if (::read(ready_, &connected, sizeof connected) != sizeof connected) return -1;
    return connected;
  }

 private:
  void end() {
    if (go_ >= 0) ::close(go_);
    if (ready_ >= 0) ::close(ready_);
    go_ = ready_ = -1;
    if (pid_ > 0) {
      // The closed pipe ends it; a child that hangs anyway is killed (by its own pid).
      for (int i = 0; i < 1000 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(10'000);
      if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int go_ = -1, ready_ = -1;
};

}  // namespace vn::intel::testing
