/*
 * Gives the process code its Windows structures, constants and imports, plus two text helpers:
 * errorText for failed calls and narrow for UTF-16 to UTF-8. The structures go to Windows by
 * address, so field order, types and padding must match the system's own layout; the compiler
 * cannot check this, and a mismatch shows only at run time.
 */
#pragma once
// The kernel32 process, pipe and job calls the process layer needs, declared by hand so that
// no SDK header (and its macros) leaks into the program's code.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/windows/win32.h"

namespace vn::win32 {

using DWORD = unsigned long;
using BOOL = int;
using HANDLE = void*;

// nLength must hold the structure's size. With bInheritHandle 1 the handle made with it passes to
// children created with handle inheritance; process.cpp uses that for NUL and the child's pipe
// ends only.
struct SecurityAttributes {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

// cb must hold the size, 104 bytes in a 64-bit build. Windows takes the three standard handles
// only with kStartfUseStdHandles in dwFlags, and wShowWindow only with kStartfUseShowWindow.
// Zero-initialise it, so that the reserved fields are null.
struct StartupInfoW {
  DWORD cb;
  wchar_t* lpReserved;
  wchar_t* lpDesktop;
  wchar_t* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  unsigned short wShowWindow;
  unsigned short cbReserved2;
  unsigned char* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

// Filled by CreateProcessW on success. Both handles belong to the caller: Process::start closes
// hThread at once and keeps hProcess in Impl.
struct ProcessInformation {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct IoCounters {
  unsigned long long ReadOperationCount, WriteOperationCount, OtherOperationCount;
  unsigned long long ReadTransferCount, WriteTransferCount, OtherTransferCount;
};

// LimitFlags says which of the other limits count, so the rest may stay zero. In a 64-bit build
// padding follows LimitFlags and ActiveProcessLimit, which brings the size to 64 bytes.
struct JobBasicLimitInformation {
  long long PerProcessUserTimeLimit;
  long long PerJobUserTimeLimit;
  DWORD LimitFlags;
  size_t MinimumWorkingSetSize;
  size_t MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  uintptr_t Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
};

// 64 bytes of basic limits, 48 of counters and 32 of memory sizes: 144 in a 64-bit build, the size
// SetInformationJobObject expects for this class.
struct JobExtendedLimitInformation {
  JobBasicLimitInformation BasicLimitInformation;
  IoCounters IoInfo;
  size_t ProcessMemoryLimit;
  size_t JobMemoryLimit;
  size_t PeakProcessMemoryUsed;
  size_t PeakJobMemoryUsed;
};

constexpr DWORD kStartfUseShowWindow = 0x00000001;
constexpr DWORD kStartfUseStdHandles = 0x00000100;
constexpr unsigned short kSwHide = 0;
constexpr DWORD kCreateNoWindow = 0x08000000;
constexpr DWORD kHandleFlagInherit = 0x00000001;
constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kStillActive = 259;
constexpr DWORD kJobObjectExtendedLimitInformation = 9;
constexpr DWORD kJobObjectLimitKillOnJobClose = 0x00002000;
// AssignProcessToJobObject needs this right and kProcessSetQuota on the process handle.
constexpr DWORD kProcessTerminate = 0x0001;
constexpr DWORD kProcessSetQuota = 0x0100;
constexpr DWORD kProcessQueryLimitedInformation = 0x1000;
constexpr DWORD kSynchronize = 0x00100000;
constexpr DWORD kPipeAccessInbound = 0x00000001;
constexpr DWORD kFileFlagOverlapped = 0x40000000;
// Makes creation fail when a pipe of that name already exists, so the server end belongs to a new
// pipe.
constexpr DWORD kFileFlagFirstPipeInstance = 0x00080000;
constexpr DWORD kPipeTypeByte = 0x00000000;
constexpr DWORD kPipeWait = 0x00000000;
constexpr DWORD kPipeRejectRemoteClients = 0x00000008;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorBrokenPipe = 109;

}  // namespace vn::win32

extern "C" {
__declspec(dllimport) int __stdcall CreatePipe(void** readPipe, void** writePipe, vn::win32::SecurityAttributes* attributes,
                                               unsigned long size);
__declspec(dllimport) int __stdcall SetHandleInformation(void* handle, unsigned long mask, unsigned long flags);
// commandLine must be a writable buffer, since the wide call may change it; a string literal will
// not do.
__declspec(dllimport) int __stdcall CreateProcessW(const wchar_t* application, wchar_t* commandLine, void* processAttributes,
                                                   void* threadAttributes, int inheritHandles, unsigned long flags,
                                                   void* environment, const wchar_t* currentDirectory,
                                                   vn::win32::StartupInfoW* startupInfo,
                                                   vn::win32::ProcessInformation* processInformation);
// Fails with the invalid handle value, whereas OpenProcess and CreateJobObjectW fail with null.
__declspec(dllimport) void* __stdcall CreateNamedPipeW(const wchar_t* name, unsigned long openMode, unsigned long pipeMode,
                                                      unsigned long maxInstances, unsigned long outBufferSize,
                                                      unsigned long inBufferSize, unsigned long defaultTimeout,
                                                      vn::win32::SecurityAttributes* attributes);
__declspec(dllimport) int __stdcall DuplicateHandle(void* sourceProcess, void* source, void* targetProcess, void** target,
                                                    unsigned long access, int inheritHandle, unsigned long options);
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) void __stdcall SetLastError(unsigned long code);
__declspec(dllimport) int __stdcall GetExitCodeProcess(void* process, unsigned long* exitCode);
__declspec(dllimport) int __stdcall TerminateProcess(void* process, unsigned int exitCode);
__declspec(dllimport) void* __stdcall OpenProcess(unsigned long access, int inheritHandle, unsigned long processId);
__declspec(dllimport) void* __stdcall CreateJobObjectW(void* attributes, const wchar_t* name);
__declspec(dllimport) int __stdcall SetInformationJobObject(void* job, int infoClass, void* info, unsigned long size);
__declspec(dllimport) int __stdcall AssignProcessToJobObject(void* job, void* process);
// Returns the length without the terminator, 0 on failure, or the size needed when the buffer is
// too small, so a result of at least size means nothing usable was written.
__declspec(dllimport) unsigned int __stdcall GetSystemDirectoryW(wchar_t* buffer, unsigned int size);
__declspec(dllimport) unsigned int __stdcall GetWindowsDirectoryW(wchar_t* buffer, unsigned int size);
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned int codePage, unsigned long flags, const wchar_t* text,
                                                        int size, char* out, int outSize, const char* defaultChar,
                                                        int* usedDefault);
__declspec(dllimport) int __stdcall GetComputerNameW(wchar_t* buffer, unsigned long* size);
}

namespace vn::win32 {

// The reason texts Windows gives for the failures a process start commonly meets.
inline std::string errorText(DWORD code) {
  switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 193: return "%1 is not a valid Win32 application.";
    default: return "Windows error " + std::to_string(code);
  }
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // The first call only measures, the second fills. The length is given, so no terminator is
  // counted: the two wide characters of "né" need 3 bytes.
  int n = WideCharToMultiByte(65001, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(65001, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace vn::win32
