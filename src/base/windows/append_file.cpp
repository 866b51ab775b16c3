/*
 * Implements the append-only file on Win32 handles, with the handle kept as an integer and kClosed
 * marking a closed file.
 */
#include "base/append_file.h"

#include <algorithm>
#include <utility>

#include "base/windows/os_error_win.h"
#include "base/windows/win32.h"

namespace vn {

using namespace win32;

// The unnamed second parameter, the permission mode, has no effect here. Full sharing lets others
// read, rename or delete the file while it is open.
Result<AppendFile> AppendFile::open(const std::string& path, int) {
  // Append-only access makes every write land at the current end of the file.
  void* h = CreateFileW(widen(path).c_str(), kAppendData, kShareRead | kShareWrite | kShareDelete, nullptr,
                        kOpenAlways, kAttributeNormal, nullptr);
  if (h == kInvalidHandle) return fail(fileError("open", path, GetLastError()));
  AppendFile f;
  f.handle_ = reinterpret_cast<intptr_t>(h);
  f.path_ = path;
  return f;
}

Result<void> AppendFile::write(std::string_view bytes) {
  if (!isOpen()) return fail(Error("write " + path_ + ": file already closed"));
  void* h = reinterpret_cast<void*>(handle_);
  while (!bytes.empty()) {
    unsigned long written = 0;
    // WriteFile() takes a 32-bit size, so each call is capped at 1 GiB and the loop advances by
    // what was written.
    if (!WriteFile(h, bytes.data(), static_cast<unsigned long>(std::min<size_t>(bytes.size(), 1u << 30)), &written,
                   nullptr))
      return fail(fileError("write", path_, GetLastError()));
    bytes.remove_prefix(written);
  }
  return {};
}

void AppendFile::close() {
  // exchange() marks the file closed as it hands over the handle, so a second close() does
  // nothing.
  if (isOpen()) CloseHandle(reinterpret_cast<void*>(std::exchange(handle_, kClosed)));
}

}  // namespace vn
