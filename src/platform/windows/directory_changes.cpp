/*
 * Watches one folder through a Windows change notification handle: watch opens it and hands back
 * an object that owns it, waitFor blocks on it and the destructor closes it.
 */
#include "platform/directory_changes.h"

#include "base/windows/win32.h"

extern "C" {
__declspec(dllimport) void* __stdcall FindFirstChangeNotificationW(const wchar_t* path, int watchSubtree,
                                                                   unsigned long filter);
__declspec(dllimport) int __stdcall FindNextChangeNotification(void* handle);
__declspec(dllimport) int __stdcall FindCloseChangeNotification(void* handle);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long milliseconds);
}

namespace vn::platform {
namespace {

constexpr unsigned long kNotifyFileName = 0x1, kNotifyLastWrite = 0x10;
constexpr unsigned long kWaitObject0 = 0;

class ChangeNotification final : public DirectoryChanges {
 public:
  explicit ChangeNotification(void* handle) : handle_(handle) {}
  ~ChangeNotification() override { FindCloseChangeNotification(handle_); }

  bool waitFor(std::chrono::milliseconds timeout) override {
    if (WaitForSingleObject(handle_, static_cast<unsigned long>(timeout.count())) != kWaitObject0) return false;
    // Arms the handle for the next change; without this it stays signaled and later waits would
    // return true at once.
    FindNextChangeNotification(handle_);
    return true;
  }

 private:
  void* handle_;
};

}  // namespace

Result<std::unique_ptr<DirectoryChanges>> DirectoryChanges::watch(const std::string& folder) {
  // The 0 leaves subfolders out. The file name filter covers creating, deleting and renaming
  // files, the other one writes to them. Failure gives the invalid handle value, not null.
  void* handle = FindFirstChangeNotificationW(win32::widen(folder).c_str(), 0, kNotifyFileName | kNotifyLastWrite);
  if (handle == win32::kInvalidHandle) return failf("监视目录失败 {}: 错误 {}", folder, GetLastError());
  return std::unique_ptr<DirectoryChanges>(new ChangeNotification(handle));
}

}  // namespace vn::platform
