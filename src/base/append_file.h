#pragma once
// A file opened for appending: each write lands at the end even when other processes append
// to the same file. Used by the daily process log and other line-oriented logs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { close(); }
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating with the given permission when missing) for appending.
  static Result<AppendFile> open(const std::string& path, int mode = 0644);

  bool isOpen() const { return handle_ != kClosed; }
  Result<void> write(std::string_view bytes);
  void close();

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;  // a file descriptor, or a Windows HANDLE
  std::string path_;
};

// Appends text as it is given to a file, creating the file (0644) and its folder (0755) when
// missing; the file is closed again, so it can be moved or read at any time.
Result<void> appendToFile(const std::filesystem::path& file, std::string_view text);

}  // namespace vn
