/*
 * Replaces files so that readers see either the old content or the complete new one, and reads
 * whole files back. A write goes to a temporary file beside the target, is synced and closed, and
 * is then renamed over the target; last, the directory is synced. A failure before the rename
 * removes the temporary file and leaves the target as it was.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/random.h"

namespace vn {

namespace {

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

struct TempFile {
  int fd = -1;
  std::string path;
};

// The last '*' in the pattern is replaced by a random number, so "a-*.tmp" may give "a-123.tmp";
// without a '*' the number goes at the end. O_EXCL makes a name that is already taken fail with
// EEXIST, and only that error leads to another try.
Result<TempFile> createTemp(const std::string& dir, const std::string& pattern, int mode) {
  auto star = pattern.rfind('*');
  std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
  std::string suffix = star == std::string::npos ? "" : pattern.substr(star + 1);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = dir + "/" + prefix + std::to_string(static_cast<uint32_t>(randomUint64())) + suffix;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return TempFile{fd, name};
    if (errno != EEXIST) return fail(pathError("open", name, errno));
  }
  return fail(pathError("open", dir + "/" + pattern, EEXIST));
}

Result<void> writeAll(int fd, const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("write", name, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void syncDir(const std::string& dir) {
  // Makes the rename itself durable; a failure here cannot undo the rename, so it is ignored.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> makeDirs(const std::string& path, int mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  // Parents come first: for "a/b/c" with only "a" present, the recursion creates "a/b" before "c".
  // A slash at position 0 is the root and needs no creating.
  if (slash != std::string::npos && slash > 0) {
    if (auto r = makeDirs(trimmed.substr(0, slash), mode); !r) return r;
  }
  if (::mkdir(trimmed.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Another thread or process may have created the directory since the first stat, which counts
    // as success. That stat can change errno, hence the copy.
    if (::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(pathError("mkdir", trimmed, err));
  }
  return {};
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options) {
  std::string dir = parentOf(path);
  if (options.createDir) {
    if (auto r = makeDirs(dir, 0755); !r) return r;
  }
  // The temporary file shares the target's directory because rename cannot cross file systems. Its
  // mode becomes the target's, whatever mode the replaced file had.
  auto temp = createTemp(dir, options.tempPattern, options.mode);
  if (!temp) return fail(temp.error());
  auto abandon = [&](Error e) {
    ::unlink(temp->path.c_str());
    return fail(std::move(e));
  };
  int fd = temp->fd;
  if (auto r = writeAll(fd, temp->path, bytes); !r) {
    ::close(fd);
    return abandon(r.error());
  }
  // Syncing before the rename keeps a crash from leaving the target's name on data that never
  // reached the disk.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return abandon(pathError("sync", temp->path, err));
  }
  if (::close(fd) != 0) return abandon(pathError("close", temp->path, errno));
  if (::rename(temp->path.c_str(), path.c_str()) != 0) {
    int err = errno;
    return abandon(Error("rename " + temp->path + " " + path + ": " + errnoText(err)));
  }
  syncDir(dir);
  return {};
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(pathError("open", path, errno));
  std::string out;
  struct stat st{};
  // The size is only a hint to save reallocations; the loop reads to end of file, so a file that
  // grows or reports size 0 is still read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(pathError("read", path, err));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace vn
