#include "platform/start_installer.h"

#include <string>

#include "base/windows/win32.h"
#include "platform/windows/process_win32.h"
#include "platform/windows/system_procedure.h"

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

}  // namespace

std::string_view installerExtension() { return ".exe"; }

Result<void> startInstaller(const std::filesystem::path& installer) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installer, ec)) return failf("安装包不存在: {}", installer.string());
  const std::wstring application = installer.wstring();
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
