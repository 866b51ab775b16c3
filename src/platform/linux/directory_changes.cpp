/*
 * Reports that something was created, finished writing or moved into one folder, using inotify.
 * watch sets up the descriptor and hands it to the returned object, which polls it in waitFor and
 * closes it when destroyed.
 */
#include "platform/directory_changes.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace vn::platform {
namespace {

class InotifyChanges final : public DirectoryChanges {
 public:
  explicit InotifyChanges(int fd) : fd_(fd) {}
  ~InotifyChanges() override { ::close(fd_); }

  bool waitFor(std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A timeout and a poll error both come back as false.
    if (ready <= 0) return false;
    // Only that something happened matters: drain the queue so that the next wait waits.
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop; a
    // blocking one would hang here.
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<DirectoryChanges>> DirectoryChanges::watch(const std::string& folder) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return failf("inotify_init1: {}", std::strerror(errno));
  if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    return failf("监视目录失败 {}: {}", folder, std::strerror(err));
  }
  return std::unique_ptr<DirectoryChanges>(new InotifyChanges(fd));
}

}  // namespace vn::platform
