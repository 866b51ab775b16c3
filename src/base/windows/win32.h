#pragma once
// The few kernel32 file calls the base layer needs, declared by hand so that no SDK header
// (and its macros) leaks into the program's code.
#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* name, unsigned long access, unsigned long share,
                                                  void* security, unsigned long disposition, unsigned long flags,
                                                  void* templateFile);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* buffer, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) int __stdcall ReadFile(void* file, void* buffer, unsigned long size, unsigned long* read,
                                             void* overlapped);
__declspec(dllimport) int __stdcall FlushFileBuffers(void* file);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) int __stdcall MoveFileExW(const wchar_t* from, const wchar_t* to, unsigned long flags);
__declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* name);
__declspec(dllimport) int __stdcall CreateDirectoryW(const wchar_t* name, void* security);
__declspec(dllimport) unsigned long __stdcall GetFileAttributesW(const wchar_t* name);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned int codePage, unsigned long flags, const char* text,
                                                        int size, wchar_t* out, int outSize);
}

namespace vn::win32 {

constexpr unsigned long kGenericRead = 0x80000000ul;
constexpr unsigned long kGenericWrite = 0x40000000ul;
constexpr unsigned long kAppendData = 0x0004ul;
constexpr unsigned long kShareRead = 0x1, kShareWrite = 0x2, kShareDelete = 0x4;
constexpr unsigned long kCreateNew = 1, kOpenAlways = 4, kOpenExisting = 3;
constexpr unsigned long kAttributeNormal = 0x80;
constexpr unsigned long kAttributeDirectory = 0x10;
constexpr unsigned long kInvalidAttributes = 0xFFFFFFFFul;
constexpr unsigned long kMoveReplaceExisting = 0x1, kMoveWriteThrough = 0x8;
constexpr unsigned long kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorAccessDenied = 5,
                        kErrorSharingViolation = 32, kErrorFileExists = 80, kErrorAlreadyExists = 183, kErrorDiskFull = 112;
// Not constexpr, because a constant expression cannot contain a reinterpret_cast.
inline void* const kInvalidHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

inline std::wstring widen(std::string_view utf8) {
  // MultiByteToWideChar() treats a size of 0 as an error, so empty text returns early.
  if (utf8.empty()) return {};
  // The first call only measures and the second fills the buffer. Code page 65001 is UTF-8: six
  // bytes holding two Chinese characters give n = 2. A failed measurement gives an empty string.
  int n = MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace vn::win32
