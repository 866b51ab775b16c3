#include "app/quit_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>

#include "base/log.h"
#include "base/os_error.h"

namespace vn::app {

namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

// The socket end the handler writes to; -1 while no QuitSignals lives.
std::atomic<int> signalWriteFd{-1};

// Async-signal-safe: one write to a non-blocking socket. When the socket is full, requests are
// already waiting to be read, so dropping one loses nothing.
void onQuitSignal(int sig) {
  const int savedErrno = errno;
  const int fd = signalWriteFd.load();
  const unsigned char number = static_cast<unsigned char>(sig);
  if (fd >= 0) (void)!::write(fd, &number, 1);
  errno = savedErrno;
}

std::string signalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace

struct QuitSignals::Impl {
  std::array<int, 2> fds{-1, -1};  // [0] written by the handler, [1] read by the event loop
  std::unique_ptr<QSocketNotifier> notifier;
  std::array<struct sigaction, kQuitSignals.size()> previous{};
  bool installed = false;
};

QuitSignals::QuitSignals(std::function<void(const std::string& signalName)> onQuit) : impl_(std::make_unique<Impl>()) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, impl_->fds.data()) != 0) {
    logf("[app] 无法接收退出信号，SIGTERM 等将直接结束程序: {}", errnoText(errno));
    return;
  }
  const int readFd = impl_->fds[1];
  impl_->notifier = std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read);
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [readFd, onQuit = std::move(onQuit)] {
    unsigned char number = 0;
    while (::read(readFd, &number, 1) == 1) onQuit(signalName(number));
  });
  signalWriteFd.store(impl_->fds[0]);

  struct sigaction action{};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &action, &impl_->previous[i]);
  impl_->installed = true;
}

QuitSignals::~QuitSignals() {
  if (impl_->installed) {
    for (size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &impl_->previous[i], nullptr);
  }
  signalWriteFd.store(-1);
  impl_->notifier.reset();
  for (int fd : impl_->fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace vn::app
