#include "base/append_file.h"

#include <system_error>
#include <utility>

#include "base/os_error.h"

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

Result<void> appendToFile(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(pathError("mkdir", file.parent_path().string(), ec.value()));
  auto f = AppendFile::open(file.string(), 0644);
  if (!f) return fail(f.error());
  return f->write(text);
}

}  // namespace vn
