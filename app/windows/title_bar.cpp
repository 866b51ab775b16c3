#include "app/title_bar.h"

#include <QWidget>

#include <cstdint>

namespace vn::app {

namespace {

// The few pieces of dwmapi this needs, declared here rather than taken from the SDK headers.
using HWND = void*;
using HRESULT = long;
using DWORD = unsigned long;
using COLORREF = DWORD;
using DwmSetWindowAttributeFn = HRESULT(__stdcall*)(HWND, DWORD, const void*, DWORD);

extern "C" __declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);

constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kBorderColor = 34;           // DWMWA_BORDER_COLOR (Windows 11)
constexpr DWORD kCaptionColor = 35;          // DWMWA_CAPTION_COLOR (Windows 11)
constexpr DWORD kTextColor = 36;             // DWMWA_TEXT_COLOR (Windows 11)

COLORREF colorRef(const QColor& c) {
  return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
         (static_cast<COLORREF>(c.blue()) << 16);
}

DwmSetWindowAttributeFn dwmSetWindowAttribute() {
  static DwmSetWindowAttributeFn fn = [] {
    void* dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<DwmSetWindowAttributeFn>(GetProcAddress(dwm, "DwmSetWindowAttribute")) : nullptr;
  }();
  return fn;
}

}  // namespace

void applyTitleBarColors(QWidget& window, const TitleBarColors& colors) {
  auto set = dwmSetWindowAttribute();
  if (!set) return;
  HWND hwnd = reinterpret_cast<HWND>(window.winId());
  // Older Windows versions refuse the colour attributes; the dark-mode switch still applies.
  const int32_t dark = colors.dark ? 1 : 0;
  set(hwnd, kUseImmersiveDarkMode, &dark, sizeof dark);
  const COLORREF caption = colorRef(colors.caption), text = colorRef(colors.text), border = colorRef(colors.border);
  set(hwnd, kCaptionColor, &caption, sizeof caption);
  set(hwnd, kTextColor, &text, sizeof text);
  set(hwnd, kBorderColor, &border, sizeof border);
}

}  // namespace vn::app
