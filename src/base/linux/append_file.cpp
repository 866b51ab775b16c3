/*
 * Appends bytes to a file through a descriptor opened with O_APPEND, so each write lands at the
 * current end even when others append too.
 */
#include "base/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/os_error.h"

namespace vn {

Result<AppendFile> AppendFile::open(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(pathError("open", path, errno));
  AppendFile f;
  f.handle_ = fd;
  f.path_ = path;
  return f;
}

Result<void> AppendFile::write(std::string_view bytes) {
  if (!isOpen()) return fail(pathError("write", path_, EBADF));
  int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", path_, errno));
    }
    // A write may take only part of the bytes; the loop goes on with the rest, so a failure can
    // leave a partial record.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void AppendFile::close() {
  if (isOpen()) ::close(static_cast<int>(std::exchange(handle_, kClosed)));
}

}  // namespace vn
