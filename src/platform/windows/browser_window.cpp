/*
 * Finds a process's main browser window by walking the top-level windows and taking the first that
 * passes all tests in visit(). The user32 functions are looked up at run time into one table,
 * built on first use. findBrowserWindow() makes sure the table is complete before it enumerates,
 * so visit() calls the pointers unchecked.
 */
#include "platform/browser_window.h"

#include <cwchar>

#include "platform/windows/system_procedure.h"

namespace vn::platform {

namespace {

using win32::BOOL;
using win32::HWND;
using win32::procedure;

using EnumWindowsProc = BOOL(__stdcall*)(HWND, intptr_t);
using EnumWindowsFn = BOOL(__stdcall*)(EnumWindowsProc, intptr_t);
using GetWindowThreadProcessIdFn = unsigned long(__stdcall*)(HWND, unsigned long*);
using IsWindowVisibleFn = BOOL(__stdcall*)(HWND);
using GetClassNameWFn = int(__stdcall*)(HWND, wchar_t*, int);
using GetWindowTextLengthWFn = int(__stdcall*)(HWND);
using GetWindowLongPtrWFn = win32::LONG_PTR(__stdcall*)(HWND, int);

constexpr int kStyleIndex = -16;                  // GWL_STYLE
constexpr win32::LONG_PTR kThickFrame = 0x00040000;  // WS_THICKFRAME: a main window, not a pop-up
constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";

struct User32 {
  EnumWindowsFn enumWindows = procedure<EnumWindowsFn>(L"user32.dll", "EnumWindows");
  GetWindowThreadProcessIdFn processOf =
      procedure<GetWindowThreadProcessIdFn>(L"user32.dll", "GetWindowThreadProcessId");
  IsWindowVisibleFn visible = procedure<IsWindowVisibleFn>(L"user32.dll", "IsWindowVisible");
  GetClassNameWFn className = procedure<GetClassNameWFn>(L"user32.dll", "GetClassNameW");
  GetWindowTextLengthWFn titleLength = procedure<GetWindowTextLengthWFn>(L"user32.dll", "GetWindowTextLengthW");
  GetWindowLongPtrWFn longPtr = procedure<GetWindowLongPtrWFn>(L"user32.dll", "GetWindowLongPtrW");

  bool complete() const { return enumWindows && processOf && visible && className && titleLength && longPtr; }
};

const User32& user32() {
  static const User32 api;
  return api;
}

// The search's state travels in the callback's parameter, so searches from several threads
// need no lock.
struct Search {
  unsigned long pid = 0;
  HWND found = nullptr;
};

BOOL __stdcall visit(HWND hwnd, intptr_t param) {
  auto* search = reinterpret_cast<Search*>(param);
  const User32& api = user32();
  unsigned long owner = 0;
  api.processOf(hwnd, &owner);
  // Returning 1 moves on to the next window.
  if (owner != search->pid || !api.visible(hwnd)) return 1;
  wchar_t cls[64] = {};
  // A class name longer than 63 characters arrives cut off, which cannot make it equal to the
  // shorter kBrowserClass.
  if (api.className(hwnd, cls, 64) <= 0 || std::wcscmp(cls, kBrowserClass) != 0) return 1;
  // A window that has no title yet is passed over, so a search made early can return 0 and a later
  // one succeed.
  if (api.titleLength(hwnd) == 0) return 1;
  if ((api.longPtr(hwnd, kStyleIndex) & kThickFrame) == 0) return 1;
  search->found = hwnd;
  return 0;  // stops the enumeration
}

}  // namespace

WindowId findBrowserWindow(int pid) {
  // A negative pid would turn into a large unsigned number in the cast below.
  if (pid <= 0 || !user32().complete()) return 0;
  Search search{static_cast<unsigned long>(pid), nullptr};
  // EnumWindows calls visit before it returns, so a pointer to a local is enough. Its result is
  // ignored because it is also 0 when visit stops the walk; found alone tells the outcome.
  user32().enumWindows(visit, reinterpret_cast<intptr_t>(&search));
  return reinterpret_cast<WindowId>(search.found);
}

}  // namespace vn::platform
