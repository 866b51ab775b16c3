/*
 * Moves an open handle between AppendFile objects and marks the source closed, so that only one of
 * them closes it.
 */
#include "base/append_file.h"

#include <utility>

namespace vn {

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

}  // namespace vn
