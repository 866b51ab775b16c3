#pragma once
// Functions of the system's own libraries (user32, dwmapi, shell32, …), looked up by name when
// first used: a function that an older Windows lacks is then a null pointer to check, not a
// program that does not start. Only the system folder is searched, never the program's folder
// or the working directory.
#include <cstdint>

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryExW(const wchar_t* name, void* reserved, unsigned long flags);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
}

namespace vn::win32 {

inline void* systemProcedure(const wchar_t* library, const char* name) {
  constexpr unsigned long kSearchSystem32 = 0x00000800;
  void* module = LoadLibraryExW(library, nullptr, kSearchSystem32);
  return module ? GetProcAddress(module, name) : nullptr;
}

// E.g. static const auto enumWindows = procedure<EnumWindowsFn>(L"user32.dll", "EnumWindows");
template <class F>
F procedure(const wchar_t* library, const char* name) {
  return reinterpret_cast<F>(systemProcedure(library, name));
}

using HWND = void*;
using BOOL = int;
using LONG_PTR = intptr_t;

struct Rect {
  long left, top, right, bottom;
};

}  // namespace vn::win32
