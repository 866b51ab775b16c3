#include "platform/start_installer.h"

#include <string>

#include "base/hash.h"
#include "base/windows/win32.h"
#include "platform/windows/process_win32.h"
#include "platform/windows/system_procedure.h"

extern "C" __declspec(dllimport) int __stdcall GetFileSizeEx(void* file, long long* size);

namespace vn::platform {
namespace {

constexpr win32::DWORD kErrorElevationRequired = 740;

// ShellExecuteW (shell32): the way to start a program whose manifest asks for administrator
// rights, which CreateProcessW refuses.
using ShellExecuteFn = void*(__stdcall*)(void* window, const wchar_t* verb, const wchar_t* file,
                                          const wchar_t* parameters, const wchar_t* directory, int show);
constexpr int kSwShowNormal = 1;

Result<void> startElevated(const std::wstring& installer, const std::string& shown) {
  static const auto shellExecute = win32::procedure<ShellExecuteFn>(L"shell32.dll", "ShellExecuteW");
  if (!shellExecute) return failf("启动安装程序失败: {}: ShellExecuteW 不可用", shown);
  // Values above 32 mean success; the rest are error codes.
  auto result = reinterpret_cast<intptr_t>(shellExecute(nullptr, L"open", installer.c_str(), nullptr, nullptr, kSwShowNormal));
  if (result <= 32) return failf("启动安装程序失败: {}: {}", shown, win32::errorText(static_cast<win32::DWORD>(result)));
  return {};
}

// The installer opened so that, for as long as this lives, no other process can write to it,
// rename it or delete it (FILE_SHARE_READ only): what was checked through it stays what the
// system starts, while the start reads the file again by its name.
class PinnedInstaller {
 public:
  explicit PinnedInstaller(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), win32::kGenericRead, win32::kShareRead, nullptr, win32::kOpenExisting,
                            win32::kAttributeNormal, nullptr)) {}
  ~PinnedInstaller() {
    if (open()) CloseHandle(handle_);
  }
  PinnedInstaller(const PinnedInstaller&) = delete;
  PinnedInstaller& operator=(const PinnedInstaller&) = delete;
  bool open() const { return handle_ != win32::kInvalidHandle; }

  // The size and digest of the bytes read through this handle must be the verified ones.
  Result<void> matches(const VerifiedInstaller& expected, const std::string& shown) const {
    long long size = 0;
    if (!GetFileSizeEx(handle_, &size)) return failf("读取安装包失败: {}: {}", shown, win32::errorText(GetLastError()));
    if (size != expected.size) return failf("安装包在校验后被改动，拒绝安装: {}", shown);
    Sha256Hasher hasher;
    std::string buffer(256 * 1024, '\0');
    long long total = 0;
    for (;;) {
      unsigned long got = 0;
      if (!ReadFile(handle_, buffer.data(), static_cast<unsigned long>(buffer.size()), &got, nullptr)) {
        return failf("读取安装包失败: {}: {}", shown, win32::errorText(GetLastError()));
      }
      if (got == 0) break;
      total += got;
      if (total > expected.size) return failf("安装包在校验后被改动，拒绝安装: {}", shown);
      hasher.update(std::string_view(buffer.data(), got));
    }
    if (total != expected.size || hasher.finishHex() != expected.sha256) {
      return failf("安装包在校验后被改动，拒绝安装: {}", shown);
    }
    return {};
  }

 private:
  void* handle_;
};

}  // namespace

std::string_view installerExtension() { return ".exe"; }

Result<void> installerStartable() { return {}; }

Result<void> startInstaller(const VerifiedInstaller& verified) {
  const std::filesystem::path& installer = verified.path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installer, ec)) return failf("安装包不存在: {}", installer.string());
  const std::wstring application = installer.wstring();
  // Held until the system has the installer: a file swapped between the program's check and
  // this start would otherwise run with the rights the user grants the installer.
  PinnedInstaller pinned(application);
  if (!pinned.open()) return failf("打开安装包失败: {}: {}", installer.string(), win32::errorText(GetLastError()));
  if (auto same = pinned.matches(verified, installer.string()); !same) return same;
  // The program's name as the whole command line: no arguments.
  std::wstring commandLine = L"\"" + application + L"\"";
  win32::StartupInfoW si{};
  si.cb = sizeof si;
  win32::ProcessInformation pi{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &si, &pi)) {
    win32::DWORD err = GetLastError();
    if (err == kErrorElevationRequired) return startElevated(application, installer.string());
    return failf("启动安装程序失败: {}: {}", installer.string(), win32::errorText(err));
  }
  // Not waited for: the installer replaces this program's files once it has quit.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace vn::platform
